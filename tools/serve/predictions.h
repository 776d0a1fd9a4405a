// What the server takes from the scanner and the core: the models, the reading of
// entries, the prediction of a protein, the output formats, the score plot and the
// program's report. The rest of the server reaches them only through this header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quilon.h"
#include "common/sequence_input.h"
#include "common/prediction_formats.h"
#include "common/provenance.h"
#include "common/unique_names.h"
#include "serve_options.h"

namespace quilon::serve {

using tools::sequence_entry;

struct serve_models {
    std::unique_ptr<matrix_set> matrices;
    std::string matrix_file;
    std::unique_ptr<signal_peptide_model> signal;  // nullptr when the file could not be read
    std::string signal_error;                      // why signal peptides are not offered
    std::unique_ptr<learned_topology_model> learned;  // nullptr when the file could not be read
    std::string learned_error;                        // why the learned method is not offered
    // What the outputs record of each way of predicting (as the scanner records it).
    tools::run_provenance matrix_provenance;
    tools::run_provenance signal_provenance;   // the matrix method with signal peptides
    tools::run_provenance learned_provenance;
};

// The error for a model file named on the command line (matrix, signal-peptide or learned
// model file) that does not exist, worded as quilon-scan words it ("matrix file 'x.tab' not
// found"); empty when every file named exists. The server stops on it as on a wrong command
// line.
std::string missing_named_model_file(const serve_options& options);

// Loads the matrix file (an error when it cannot be used), the signal-peptide file and
// the learned model file (a failure of either only takes its choice away, unless the file
// was named on the command line).
bool load_serve_models(const serve_options& options, serve_models& models, std::string& error);

inline constexpr std::string_view learned_method = "learned";
inline constexpr std::string_view matrix_method = "matrix";

struct prediction_settings {
    std::string method = std::string(matrix_method);
    std::int32_t min_len = 17;        // matrix method
    std::int32_t max_len = 35;
    bool signal_peptides = false;     // matrix method; the learned model always finds them
    bool probabilities = false;       // learned method: jsonl with every residue's probabilities

    bool is_learned() const { return method == learned_method; }
};

// What a request may choose.
struct offered_choices {
    std::vector<std::string_view> methods;  // the default first: learned when its model was loaded
    bool signal_available = false;
};
offered_choices offered_by(const serve_models& models);

// The helix lengths the scanner accepts.
inline constexpr std::int32_t shortest_helix_bound = tools::shortest_helix_bound;
inline constexpr std::int32_t longest_helix_bound = tools::longest_helix_bound;

struct output_format {
    std::string_view name;        // as quilon-scan --format names it
    std::string_view media_type;  // of an answer in this format
    std::string_view extension;   // of a downloaded file
    tools::output_format format;
};

// Every format of the scanner, jsonl first.
std::span<const output_format> output_formats();
const output_format* find_output_format(std::string_view name);

struct entry_reading {
    std::vector<sequence_entry> entries;
    std::vector<std::string> notices;  // entries passed over, and why
    std::string error;                 // set when the text is not one of the layouts read
    bool too_many = false;             // more than most_entries; `entries` then holds the first ones
    bool too_large = false;            // gzip data that holds more than most_bytes
};

// The entries of FASTA, EMBL/UniProt or GenBank text as quilon-scan reads a file, plain
// or gzip-compressed (then held to most_bytes once decompressed). Text whose first line
// that is not blank starts none of those layouts is taken as one bare sequence. Reading
// ends after most_entries + 1 entries.
entry_reading read_entries(std::string_view text, std::size_t most_entries, std::size_t most_bytes);

struct predicted_protein {
    const sequence_entry* entry = nullptr;
    signal_prediction result;     // matrix method; result.signal is left empty without signal peptides
    bool signal_searched = false;
    std::int32_t min_len = 17;    // the helix length the prediction was made with
    std::optional<learned_prediction> learned;  // learned method
};

// The prediction quilon-scan makes of the entry with these settings; `for_plot` keeps the
// learned model's probabilities for its plot.
predicted_protein predict_protein(const serve_models& models, const prediction_settings& settings,
                                  const sequence_entry& entry, bool for_plot = false);

// A whole answer in one format, as quilon-scan writes it for the same entries: the
// format's preamble with the version and model files, then entry after entry.
struct formatted_output {
    const output_format* format = nullptr;
    std::string text;
    tools::unique_names gff3_ids;  // a GFF3 seqid may have only one ##sequence-region
    std::string jsonl_provenance;  // the "provenance" field of every jsonl record
};

formatted_output start_output(const serve_models& models, const output_format& format,
                              const prediction_settings& settings);

// The entry's lines; in GFF3 a repeated id is renamed as the scanner renames it (id-2, ...)
// with its comment line.
void append_formatted(formatted_output& output, const prediction_settings& settings, const predicted_protein& protein);

// The preferred model in the summary format's compact form ("i22-48o60-96i", "S1-24o"),
// "NA" without a model.
std::string compact_topology(const predicted_protein& protein);

// The scanner's plot of the protein, a complete SVG document: the learned model's
// probabilities, or the matrix scores, over the topology track.
std::string score_plot_svg(const predicted_protein& protein);

// The helices of the preferred (matrix) or decoded (learned) model, from N- to C-terminus.
struct model_helix {
    std::int32_t from = 0;
    std::int32_t to = 0;
    bool inside_to_outside = false;
    std::string score;  // the matrix score, or the learned model's confidence
};
struct topology_summary {
    std::vector<model_helix> helices;
    bool has_model = false;        // false: the verdict prefers no model
    bool n_terminus_inside = false;
    bool learned = false;          // decoded: no preference between models, scores are confidences
    bool strong = false;           // matrix method: the preference is strong
    std::int32_t signal_length = 0;  // residues of the signal peptide, 0 for none
    std::string signal_score;
};
topology_summary summarise(const predicted_protein& protein);

// The program's own report of the protein as an HTML fragment: the matrix method on the
// whole sequence with the same helix lengths. Nothing for sequences the program does not
// take (more than its 5,999 residues).
std::optional<std::string> program_report_html(const serve_models& models, const prediction_settings& settings,
                                               const sequence_entry& entry);

// The longest sequence the program's report takes.
std::int64_t longest_reported_sequence();

}  // namespace quilon::serve
