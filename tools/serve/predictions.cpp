/*
 * Loads the prediction models, turns the text of a request into sequence entries, predicts them
 * and writes the results as downloads, plots and summaries. load_serve_models fills a serve_models
 * that later calls read through const references, so it has to succeed first. Text then goes
 * through read_entries, and predict_protein works on one entry at a time, giving a learned or a
 * matrix result that the writers tell apart by whether protein.learned is set. A download is begun
 * once by start_output and grows with one append_formatted call per protein. Predictions point at
 * their entries rather than copying them, so the entries must outlive them.
 */
#include "predictions.h"

#include <sys/mman.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <array>

#include "quilon.h"
#include "common/learned_formats.h"
#include "common/prediction_formats.h"
#include "common/probability_plot.h"
#include "common/model_files.h"
#include "common/output_stream.h"
#include "common/parallel_work.h"
#include "common/score_plot.h"

namespace quilon::serve {
namespace {

// Static storage matters here: formatted_output keeps a pointer to a row, and output_formats hands
// out a view of the table.
constexpr std::array<output_format, 5> formats{{
    {"jsonl", "application/x-ndjson; charset=utf-8", "jsonl", tools::output_format::jsonl},
    {"tsv", "text/tab-separated-values; charset=utf-8", "tsv", tools::output_format::tsv},
    {"gff3", "text/x-gff3; charset=utf-8", "gff3", tools::output_format::gff3},
    {"3line", "text/plain; charset=utf-8", "3line", tools::output_format::three_line},
    {"summary", "text/tab-separated-values; charset=utf-8", "summary.tsv", tools::output_format::summary},
}};

// A file that lives in memory only: it has no name in any directory and is gone with its
// descriptor. The scanner's reader reads descriptors.
struct memory_file {
    // Stays -1 when memfd_create fails; read_entries tests for that before it writes.
    int fd = -1;
    memory_file() : fd(::memfd_create("quilon-serve", MFD_CLOEXEC)) {}
    ~memory_file() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor a second time, by then perhaps one opened for
    // something else.
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;
};

// Writing leaves the offset at the end of the file, where a reader would find no input at all.
bool rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

// substr stops at the end of the text, so a text shorter than the mark compares unequal instead of
// being read past its end.
bool starts_with(std::string_view text, std::string_view mark) { return text.substr(0, mark.size()) == mark; }

// The first line that holds more than blanks, as the scanner settles a file's layout.
std::string_view first_filled_line(std::string_view text) {
    // Drops one line per turn. The view returned still points into the caller's text, leading
    // blanks included, and is empty when no line is filled.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.find_first_not_of(" \t\r\v\f") != std::string_view::npos) return line;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

// The mark must stand at the very start of the line: an indented ">" does not count as a layout.
bool starts_a_layout(std::string_view line) {
    return starts_with(line, ">") || starts_with(line, "ID   ") || starts_with(line, "LOCUS");
}

// too_large is kept apart from broken so that read_entries can report it as a flag rather than as
// an error text.
enum class inflation { done, broken, too_large };

// The text of gzip data (one member or several in a row), at most most_bytes of it. Data
// that stops inside a member ends in Z_BUF_ERROR, the next call making no progress.
inflation gunzip(std::string_view data, std::size_t most_bytes, std::string& text) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib accept the gzip wrapper only, not a bare
    // zlib stream.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return inflation::broken;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::array<char, 1 << 16> piece{};
    int status = Z_OK;
    // The end of one member is not the end of the data: while input bytes remain, another member
    // is expected. Empty data enters the loop once and fails there, so it counts as broken.
    while (status != Z_STREAM_END || stream.avail_in > 0) {
        // inflateReset prepares for the next member but leaves next_in and avail_in alone, so
        // reading goes on where the last member stopped.
        if (status == Z_STREAM_END && inflateReset(&stream) != Z_OK) break;
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = static_cast<uInt>(piece.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        const std::size_t got = piece.size() - stream.avail_out;
        // Tested before the piece is appended, so the text never grows beyond the limit, however
        // far the data would expand. With a limit of 100000, a first piece of 65536 bytes fits, a
        // second of 34464 reaches the limit exactly and is kept, and one of 34465 gives too_large.
        if (text.size() + got > most_bytes) {
            inflateEnd(&stream);
            return inflation::too_large;
        }
        text.append(piece.data(), got);
    }
    inflateEnd(&stream);
    // Bytes after the last member that are no gzip member leave an error status, and the whole
    // input is then refused.
    return status == Z_STREAM_END && stream.avail_in == 0 ? inflation::done : inflation::broken;
}

// Residue characters, with the digits and blanks of numbered sequence lines; anything
// else (a document, a picture) is no sequence.
bool is_bare_sequence(std::string_view text) {
    // True for empty text as well; read_entries asks only when some line is filled.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return is_residue_char(c) || (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    });
}

topology_summary summarise_learned(const decoded_topology& topology) {
    topology_summary summary;
    summary.has_model = true;
    summary.learned = true;
    summary.n_terminus_inside = topology.n_terminal_side == loop_side::inside;
    for (const decoded_helix& h : topology.helices)
        summary.helices.push_back({h.first, h.last, h.orientation == crossing::inside_to_outside,
                                   tools::probability_text(h.confidence)});
    summary.signal_length = topology.signal_peptide_end;
    // A signal_length of 0 stands for no signal peptide, and the score is then left as it was.
    if (summary.signal_length > 0) summary.signal_score = tools::probability_text(topology.signal_peptide_confidence);
    return summary;
}

// The learned model: a failure takes the method away unless the file was named.
bool load_learned_model(const serve_options& options, serve_models& models, std::string& error) {
    std::string learned_error;
    const std::string file = tools::learned_model_file_used(options.model_file, models.matrix_file);
    tools::model_file_record loaded;
    models.learned = tools::load_learned(file, models.matrix_file, learned_error, loaded);
    if (models.learned) {
        models.learned_provenance = tools::learned_provenance(loaded);
        return true;
    }
    if (!options.model_file.empty()) {
        error = learned_error;
        return false;
    }
    models.learned_error = learned_error;
    return true;
}

// Null means that no search was made, which differs from a search that found nothing: that one
// still gives a pointer.
const signal_peptide_call* signal_of(const predicted_protein& protein) {
    return protein.signal_searched ? &protein.result.signal : nullptr;
}

}  // namespace

// Checks the matrix file, then the signal-peptide file, then the model file, and returns the first
// complaint; empty means nothing named is missing. Files that were not named are not reported, as
// the server can start without them.
std::string missing_named_model_file(const serve_options& options) {
    const tools::matrix_location location = tools::locate_matrix_file(options.matrix_given, options.matrix_file);
    if (!location.error.empty()) return location.error;
    if (!options.signal_model_file.empty())
        if (std::string missing = tools::missing_named_file("signal-peptide file", options.signal_model_file);
            !missing.empty())
            return missing;
    if (!options.model_file.empty()) return tools::missing_named_file("model file", options.model_file);
    return {};
}

// The matrices are required, while the signal-peptide and learned models are required only when
// their files were named. On false, models may be partly filled and should not be used.
bool load_serve_models(const serve_options& options, serve_models& models, std::string& error) {
    error = missing_named_model_file(options);
    if (!error.empty()) return false;
    // location.error needs no second look, since missing_named_model_file has just returned it as
    // the error if there was one.
    const tools::matrix_location location = tools::locate_matrix_file(options.matrix_given, options.matrix_file);
    models.matrix_file = location.file_name;
    models.matrices = std::make_unique<matrix_set>();
    // Each model file is read once, and the answers' record of it is of the bytes loaded.
    tools::model_file_record matrix_loaded;
    if (!tools::load_matrices(location.file_name, 2, *models.matrices, error, matrix_loaded)) return false;
    std::string signal_error;
    tools::model_file_record signal_loaded;
    models.signal = tools::load_signal_model(options.signal_model_file, location.file_name, signal_error, signal_loaded);
    models.matrix_provenance = tools::matrix_provenance(matrix_loaded, std::nullopt);
    // Two records are kept because an answer made without the signal search must not cite the
    // signal-peptide file.
    if (models.signal) models.signal_provenance = tools::matrix_provenance(matrix_loaded, signal_loaded);
    if (!models.signal && !options.signal_model_file.empty()) {
        error = signal_error;
        return false;
    }
    // Not a failure at this point: main prints the text as a notice and the server starts without
    // signal peptides.
    models.signal_error = signal_error;
    return load_learned_model(options, models, error);
}

// The order counts, since the form starts out with the first method offered: the learned one when
// it was loaded, otherwise the matrix one.
offered_choices offered_by(const serve_models& models) {
    offered_choices offered;
    if (models.learned) offered.methods.push_back(learned_method);
    offered.methods.push_back(matrix_method);
    offered.signal_available = models.signal != nullptr;
    return offered;
}

std::span<const output_format> output_formats() { return formats; }

// The name must match exactly, case included; null for an unknown one.
const output_format* find_output_format(std::string_view name) {
    for (const output_format& format : formats)
        if (format.name == name) return &format;
    return nullptr;
}

// Unpacks gzip data, gives a bare sequence a header, and passes the result through a memory file
// to the scanner's reader. The limit most_bytes applies to the unpacked size; plain text is not
// measured against it here. Entries read before an error or before the entry limit stay in the
// result, so callers have to look at error, too_large and too_many as well as at the entries.
entry_reading read_entries(std::string_view text, std::size_t most_entries, std::size_t most_bytes) {
    entry_reading reading;
    std::string decompressed;
    // These two bytes open every gzip member, so compression is recognised by content, not by a
    // file name.
    if (starts_with(text, "\x1f\x8b")) {
        const inflation result = gunzip(text, most_bytes, decompressed);
        if (result == inflation::broken) reading.error = "the gzip-compressed input is broken or cut short";
        reading.too_large = result == inflation::too_large;
        if (result != inflation::done) return reading;
        // The view now refers to the local string, which lives until the function returns.
        text = decompressed;
    }
    // Declared before the reader, so it is destroyed after it and the descriptor stays open for
    // the whole reading.
    const memory_file file;
    const std::string bare_header = ">sequence\n";
    // Text with nothing but blanks is not bare: it gets no header, which would otherwise make an
    // entry without residues out of it.
    const bool bare = !starts_a_layout(first_filled_line(text)) && !first_filled_line(text).empty();
    if (bare && !is_bare_sequence(text)) {
        reading.error = "the input is neither FASTA, EMBL/UniProt or GenBank entries nor a bare sequence "
                        "(residue letters, digits and blanks)";
        return reading;
    }
    // The order of the tests does the work: header first, then the text, then back to the start.
    // The first step that fails skips the rest.
    if (file.fd < 0 || (bare && !tools::write_all(file.fd, bare_header)) || !tools::write_all(file.fd, text) ||
        !rewind(file.fd)) {
        reading.error = "the server could not take the input in (out of memory)";
        return reading;
    }
    tools::entry_reader reader;
    if (!tools::open_entry_reader(reader, "-", file.fd, reading.error)) return reading;
    reader.name = "input";
    for (;;) {
        sequence_entry entry;
        const tools::entry_result result = tools::read_next_entry(reader, entry);
        if (result.status == tools::entry_status::end) break;
        if (result.status == tools::entry_status::failed) {
            reading.error = result.message;
            break;
        }
        if (result.status == tools::entry_status::skipped) {
            // A skipped entry leaves a notice and does not count towards most_entries.
            reading.notices.push_back(result.message);
            continue;
        }
        // Tested when a further entry has arrived, so an input of exactly most_entries is not too
        // many. With a limit of 2, the third entry sets too_many and is dropped, and the first two
        // are kept.
        if (reading.entries.size() == most_entries) {
            reading.too_many = true;
            break;
        }
        reading.entries.push_back(std::move(entry));
    }
    return reading;
}

// Settings that ask for the learned method require models.learned to be loaded, as it is
// dereferenced unchecked. The result holds the address of the entry, which must stay in place as
// long as the result is used.
predicted_protein predict_protein(const serve_models& models, const prediction_settings& settings,
                                  const sequence_entry& entry, bool for_plot) {
    predicted_protein protein;
    protein.entry = &entry;
    if (settings.is_learned()) {
        // Probabilities are also computed when only the plot needs them; append_formatted leaves
        // them out of downloads unless the settings ask for them.
        protein.learned = predict_learned(*models.learned, entry.residues, settings.probabilities || for_plot);
        return protein;
    }
    // A search asked for without a signal model is left out without an error, and signal_searched
    // records what was really done.
    protein.signal_searched = settings.signal_peptides && models.signal != nullptr;
    protein.min_len = settings.min_len;
    if (protein.signal_searched)
        protein.result = predict_with_signal_peptide(*models.matrices, *models.signal, entry.residues, settings.min_len,
                                                     settings.max_len);
    else
        protein.result.prediction = predict_sequence(*models.matrices, entry.residues, settings.min_len, settings.max_len);
    return protein;
}

formatted_output start_output(const serve_models& models, const output_format& format,
                              const prediction_settings& settings) {
    // The same condition as in predict_protein, so that the preamble and the provenance agree with
    // the entries appended later.
    const bool signal = !settings.is_learned() && settings.signal_peptides && models.signal != nullptr;
    const tools::run_provenance& provenance = settings.is_learned() ? models.learned_provenance
                                              : signal               ? models.signal_provenance
                                                                     : models.matrix_provenance;
    const std::string preamble = settings.is_learned() ? tools::learned_preamble(format.format)
                                                       : tools::format_preamble(format.format, signal);
    // The provenance is kept as JSON too, because append_formatted adds it to every JSONL entry.
    return {&format, tools::preamble_with_provenance(format.format, preamble, provenance), {},
            tools::provenance_json(provenance)};
}

// Pass the settings the protein was predicted with and the output was started with; the lengths
// and the choice of probabilities are taken from them, not from the protein.
void append_formatted(formatted_output& output, const prediction_settings& settings, const predicted_protein& protein) {
    const tools::helix_lengths lengths{settings.min_len, settings.max_len};
    const tools::output_format format = output.format->format;
    const sequence_entry& entry = *protein.entry;
    // The names already used are kept in output.gff3_ids, so uniqueness holds across one output.
    // The other formats keep repeated identifiers as they are.
    std::string id = format == tools::output_format::gff3 ? tools::unique_name(output.gff3_ids, entry.id, "") : entry.id;
    sequence_entry renamed;
    if (id != entry.id) {
        output.text += tools::gff3_repeated_id_note(entry.id, id);
        // The entry belongs to the caller and is const, so the new identifier goes into a copy,
        // made only when the name really changed.
        renamed = entry;
        renamed.id = std::move(id);
    }
    const sequence_entry& written = renamed.id.empty() ? entry : renamed;
    if (!protein.learned) {
        tools::append_entry(output.text, format, written, protein.result.prediction, lengths, signal_of(protein));
    } else if (settings.probabilities || protein.learned->log_probabilities.empty()) {
        tools::append_learned_entry(output.text, format, written, *protein.learned);
    } else {  // kept for the plot only
        // The topology goes out with an empty set of probabilities, so a download is the same
        // whether or not a plot was drawn from the same prediction.
        tools::append_learned_entry(output.text, format, written, {protein.learned->topology, {}});
    }
    if (format == tools::output_format::jsonl) tools::append_provenance_field(output.text, output.jsonl_provenance);
}

// Takes the topology from the summary format instead of building it again, so the two cannot
// differ. This relies on the topology being the last column.
std::string compact_topology(const predicted_protein& protein) {
    std::string line;
    if (protein.learned)
        tools::append_learned_entry(line, tools::output_format::summary, *protein.entry, {protein.learned->topology, {}});
    else
        tools::append_summary(line, *protein.entry, protein.result.prediction, signal_of(protein));
    while (!line.empty() && line.back() == '\n') line.pop_back();
    // A line ending in "a", tab, "b" gives "b". Without a tab, rfind returns npos, adding 1 wraps
    // it to 0, and the whole line is returned.
    return line.substr(line.rfind('\t') + 1);
}

// A learned protein must have been predicted with for_plot or with probabilities asked for;
// otherwise log_probabilities may hold nothing to draw.
std::string score_plot_svg(const predicted_protein& protein) {
    if (protein.learned)
        return tools::render_probability_plot({protein.entry->id, protein.learned->log_probabilities,
                                               tools::learned_topology_letters(protein.learned->topology)});
    return tools::render_score_plot(tools::prediction_plot(protein.entry->id, protein.result.prediction,
                                                           protein.min_len, protein.result.signal.length()));
}

topology_summary summarise(const predicted_protein& protein) {
    topology_summary summary;
    if (protein.learned) return summarise_learned(protein.learned->topology);
    const sequence_prediction& prediction = protein.result.prediction;
    // Null when neither orientation is preferred: has_model then stays unset and the helix list
    // empty, but the signal peptide below is still filled in.
    if (const topology_model* model = preferred_topology(prediction)) {
        summary.has_model = true;
        summary.n_terminus_inside = prediction.verdict.preferred == preferred_model::n_terminus_inside;
        summary.strong = prediction.verdict.strong;
        for (const helix& h : model->helices)
            summary.helices.push_back({h.from_pos, h.to_pos, h.is_io, std::to_string(h.score)});
    }
    if (protein.signal_searched) {
        // Filled in after any search, even one that found nothing, whereas summarise_learned gives
        // a score only for a length above 0.
        summary.signal_length = protein.result.signal.length();
        summary.signal_score = std::to_string(protein.result.signal.score);
    }
    return summary;
}

// One below max_seq_len: were that 100, a protein of 99 residues would get a report and one of 100
// would not.
std::int64_t longest_reported_sequence() { return max_seq_len - 1; }

// Always predicts with the matrices, whatever method the settings name, and without the signal
// search, so the report can differ from the result shown for the same protein. Gives nothing for a
// sequence that is too long.
std::optional<std::string> program_report_html(const serve_models& models, const prediction_settings& settings,
                                               const sequence_entry& entry) {
    if (static_cast<std::int64_t>(entry.residues.size()) > longest_reported_sequence()) return std::nullopt;
    const sequence_prediction whole =
        predict_sequence(*models.matrices, entry.residues, settings.min_len, settings.max_len);
    // The report takes the prediction by address, which is valid here because whole lives until
    // the call has returned.
    return prediction_report({true, entry.id, entry.residues, settings.min_len, settings.max_len, &whole});
}

}  // namespace quilon::serve
