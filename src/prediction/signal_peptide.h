// Signal peptides: the N-terminal segment that leads a protein into the secretory
// pathway and is cut off behind it. Its hydrophobic core looks like a membrane helix to
// the helix matrices, so batch tools can look for it first and leave its residues out of
// the helix search.
//
// The model splits a signal peptide of c residues into an n-region (residues 1..a), a
// hydrophobic h-region (a+1..b) and a c-region (b+1..c) that ends at the cleavage site.
// A split scores the composition and the length of each region, a position-specific
// matrix around the cleavage site and the composition of the first mature residues. All
// values are integers in hundredths of a natural-logarithm odds unit against a protein
// start without a signal peptide. Each site takes its best split; a signal peptide is
// called at the best site when that site's score reaches the threshold.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix/score_matrix.h"
#include "prediction/sequence_prediction.h"

namespace quilon {

// The letters of every composition and cleavage row, in this order. Other residues
// (X, U, ...) score 0 wherever they stand: a row holds one more entry, always 0, for them.
inline constexpr std::string_view signal_alphabet = "ACDEFGHIKLMNPQRSTVWY";
inline constexpr std::size_t signal_letters = 20;
using letter_scores = std::array<std::int32_t, signal_letters + 1>;

// Limits the file reader holds a model to.
inline constexpr std::int32_t most_signal_residues = 200;  // longest signal peptide searched
inline constexpr std::int32_t widest_offset = 50;          // cleavage rows and mature window
inline constexpr std::int32_t largest_signal_value = 100000;

struct region_model {
    letter_scores composition{};              // added for every residue of the region
    std::int32_t shortest = 1;                // residues, at least 1
    std::vector<std::int32_t> length_scores;  // entry k: a region of shortest + k residues

    std::int32_t longest() const { return shortest + static_cast<std::int32_t>(length_scores.size()) - 1; }

    friend bool operator==(const region_model&, const region_model&) = default;
};

struct signal_peptide_model {
    std::int32_t threshold = 0;
    std::int32_t longest_signal = 70;  // a signal peptide ends at residue 1..longest_signal
    region_model n_region;
    region_model h_region;
    region_model c_region;
    // Offsets around the cleavage site: -1 is the last residue of the signal peptide, +1
    // the first mature residue; there is no offset 0. One row per offset from
    // cleavage_first to cleavage_last, 0 left out. A record left as constructed has no
    // rows and no region lengths, and so finds no site.
    std::int32_t cleavage_first = 1;
    std::int32_t cleavage_last = 0;
    std::vector<letter_scores> cleavage;
    // Mature residues c + mature_first .. c + mature_last; empty when mature_last is
    // below mature_first.
    std::int32_t mature_first = 1;
    std::int32_t mature_last = 0;
    letter_scores mature{};
    // Hydrophobic segments behind the site, as a hint of further membrane helices: a
    // window of segment_window residues whose hydropathy values (hundredths) sum to at
    // least segment_window × segment_threshold. Segments are found from the start of the
    // sequence on, each search going on behind the window just found; a site counts
    // those that begin behind it, and adds downstream[min(count, size - 1)].
    std::int32_t segment_window = 19;
    std::int32_t segment_threshold = 160;
    letter_scores hydropathy{};
    std::vector<std::int32_t> downstream{0};
    // A signal anchor, the first membrane helix of a protein that keeps it, looks much
    // like a signal peptide. Where the helix matrices see a helix centred inside the
    // called signal peptide scoring above anchor_start, the score is lowered by
    // anchor_weight / 100 times the excess before it is held against the threshold. A
    // call more than anchor_limit above the threshold is taken without this test.
    std::int32_t anchor_start = 700;
    std::int32_t anchor_weight = 100;
    std::int32_t anchor_limit = 300;

    friend bool operator==(const signal_peptide_model&, const signal_peptide_model&) = default;
};

// Number of cleavage rows the offsets call for.
std::size_t cleavage_rows(std::int32_t first, std::int32_t last);

// The sequence position of a cleavage offset for a signal peptide ending at residue c.
std::int64_t cleavage_position(std::int64_t c, std::int32_t offset);

// The best split of one site.
struct signal_site {
    std::int32_t score = 0;
    std::int32_t n_end = 0;      // a: last residue of the n-region
    std::int32_t h_end = 0;      // b: last residue of the h-region
    std::int32_t cleavage = 0;   // c: last residue of the signal peptide
    std::int32_t segments_after = 0;  // hydrophobic segments behind c (counted as far as downstream tells apart)

    friend bool operator==(const signal_site&, const signal_site&) = default;
};

// The best split of every site c from 1 to min(longest_signal, n - 1) that admits one
// (every region within its lengths), in increasing c. Of equal splits the one with the
// shorter h-region/c-region boundary b is kept, and for that b the shorter n-region.
std::vector<signal_site> signal_sites(const signal_peptide_model& model, std::string_view residues);

struct signal_peptide_call {
    // The best-scoring site (the first of equal ones) when it reaches the threshold; the
    // search ends early when no site can.
    std::optional<signal_site> best;
    std::int32_t helix_score = 0;  // the strongest helix centred inside it, when weighed
    std::int32_t score = 0;        // best->score less the signal-anchor penalty
    bool found = false;            // score reaches the threshold

    // Residues of the signal peptide: best->cleavage when found, else 0.
    std::int32_t length() const { return found ? best->cleavage : 0; }

    friend bool operator==(const signal_peptide_call&, const signal_peptide_call&) = default;
};

// The best site held against the threshold, without the signal-anchor test. A model
// whose tables do not have the sizes its ranges call for finds nothing.
signal_peptide_call detect_signal_peptide(const signal_peptide_model& model, std::string_view residues);

// The highest combined helix score, of either orientation, at a centre 1..last, as the
// prediction of the whole sequence gives it (computed on the part that reaches it).
std::int32_t strongest_helix_within(const matrix_set& matrices, std::string_view residues, std::int32_t last,
                                    std::int32_t min_len, std::int32_t max_len);

// The signal-anchor penalty of a helix score.
std::int32_t anchor_penalty(const signal_peptide_model& model, std::int32_t helix_score);

// A signal peptide and the prediction behind it.
struct signal_prediction {
    signal_peptide_call signal;
    sequence_prediction prediction;  // of the residues behind the signal peptide, if found

    friend bool operator==(const signal_prediction&, const signal_prediction&) = default;
};

// Detects a signal peptide, weighs a helix inside it against it (the signal-anchor
// test), and predicts the helices behind it, or of the whole sequence when none is
// found.
signal_prediction predict_with_signal_peptide(const matrix_set& matrices, const signal_peptide_model& model,
                                              std::string_view residues, std::int32_t min_len,
                                              std::int32_t max_len);

// The prediction of the residues behind the first signal_length ones, numbered as in
// the whole sequence: every helix position is shifted by signal_length, and the
// profiles and combined scores are 0 over the signal peptide. No helix, candidate or
// model helix can use a residue of the signal peptide. signal_length is cut to
// 0..residues.size(); 0 gives predict_sequence's result.
sequence_prediction predict_after_signal_peptide(const matrix_set& matrices, std::string_view residues,
                                                 std::int32_t signal_length, std::int32_t min_len,
                                                 std::int32_t max_len);

// The data file of the model: whitespace-separated words, '#' starting a comment that
// runs to the end of its line, in this order:
//   quilon_signal_peptide_model 1
//   alphabet ACDEFGHIKLMNPQRSTVWY
//   threshold T
//   longest_signal L
//   region n SHORTEST LONGEST  <20 composition values> <LONGEST-SHORTEST+1 length values>
//   region h ...   region c ...
//   cleavage FIRST LAST        <20 values per offset FIRST..LAST, 0 left out>
//   mature FIRST LAST          <20 values>
//   segments WINDOW THRESHOLD  <20 hydropathy values>
//   downstream COUNT           <COUNT values>
//   anchor START WEIGHT LIMIT
//   end
struct signal_model_read {
    signal_peptide_model model;
    std::string error;  // empty when the text was a complete, usable model
};
signal_model_read parse_signal_peptide_model(std::string_view text);

// Reads the file and parses it; the error names the file.
signal_model_read read_signal_peptide_file(const std::string& path);

// The file text of a model, each note line written as a comment at the top.
std::string signal_peptide_model_text(const signal_peptide_model& model, const std::vector<std::string>& notes);

}  // namespace quilon
