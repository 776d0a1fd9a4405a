// Quilon's core as a front end sees it: the records of a prediction and the calls that
// make one. The program itself, the tools and the tests' end-to-end runs use the core
// through this header; the headers under src/ are the core's own and include this one
// for the records they share with front ends.
//
// Contents
//   1. The fatal stop and its handler
//   2. Defaults and the files a front end looks for
//   3. The matrix set: its records, loading, conversion
//   4. The prediction of one sequence: profiles, scores, candidates, models, verdict
//   5. Correspondence rows and preference marks
//   6. Signal peptides: the model, its search, its file
//   7. The topology decoder of the learned model: per-residue classes to a topology
//   8. The learned model: its file and the prediction of one sequence
//   9. The program's report of one sequence
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilon {

// ---- 1. The fatal stop and its handler -------------------------------------------------
//
// A failed file operation or an unreadable console answer ends a run at once: the core
// calls the installed handler with what went wrong. The default handler writes `line` to
// standard error and ends the process with fatal_exit_status. A handler of a front end
// may report otherwise and end the process, or throw to leave the failed call; a handler
// that returns leaves the stop to the default handler.

inline constexpr int fatal_exit_status = 42;

enum fatal_code : int {
    error_open_read = 442,
    error_open_write = 443,
    error_same_file = 445,
    error_read_past_end = 454,
    error_reading = 464,
    error_utf16_text = 465,
    error_writing = 466,
    error_digit_after_sign = 551,
    error_sign_or_digit = 552,
    error_integer_overflow = 553,
    error_out_of_range = 567,
};

struct fatal_report {
    int code = 0;
    std::string_view label;  // the handle: "Input", "Output", "StdErr" or "file `name'"
    int system_error = 0;    // the errno of a failed system call; 0 when none
    // "<invocation name>: <message>[ (<system error text>)] (error #<code> at <location>)"
    // with its line end.
    std::string_view line;
};

using fatal_handler = void (*)(const fatal_report& report);

// Installs a handler; nullptr brings back the default. Returns the handler it replaces.
// Meant to be called at start-up or around a call, before threads share the core.
fatal_handler set_fatal_handler(fatal_handler handler);

// Names the program in the fatal line; set once at start-up.
void set_invocation_name(std::string_view name);

// ---- 2. Defaults and the files a front end looks for -----------------------------------

inline constexpr std::int32_t default_min_len = 17;
inline constexpr std::int32_t default_max_len = 35;
inline constexpr const char* default_matrix_file = "matrix.tab";
inline constexpr const char* matrix_dir_variable = "QUILONDIR";

// True when a file (or directory) of this name exists; false for names that cannot reach
// the system whole (empty, or holding a NUL byte).
bool file_exists(std::string_view name);

// The variable's value, cut to 255 bytes as the program reads it; empty when unset.
std::string environment_value(const char* name);

// The program's fallback matrix file: "matrix.tab" in `directory`, the name cut to 255
// bytes as the program cuts it.
std::string matrix_file_in(std::string_view directory);

// The whole of a model file, read once. A front end that records what it loaded (the size
// and checksum of the file) takes them from these bytes and loads the model from them, so
// that a pipe or a FIFO serves as a regular file does and the record is of what was used.
struct model_file_bytes {
    std::string bytes;
    std::string error;  // empty when the file was read; otherwise the loader's message
};

// ---- 3. The matrix set -----------------------------------------------------------------

inline constexpr int max_positions = 30;
inline constexpr int max_letters = 20;
inline constexpr std::size_t label_capacity = 80;
inline constexpr std::size_t alphabet_capacity = 20;

// One section of the matrix file.
struct score_matrix {
    std::int32_t positions = 0;
    std::int32_t letter_count = 0;
    std::string label1;
    std::string label2;
    std::string alphabet;
    std::int32_t anchor = 0;
    // values[i][j]: window position i (1..30), letter j (1..20); values[i][0] is the mean of
    // values[i][1..letter_count]. Row 0 is unused.
    std::array<std::array<double, max_letters + 1>, max_positions + 1> values{};
};

// The background frequencies and the six matrices a prediction uses.
struct matrix_set {
    score_matrix aa_freq;
    score_matrix io_center;
    score_matrix oi_center;
    score_matrix io_nt;
    score_matrix oi_nt;
    score_matrix io_ct;
    score_matrix oi_ct;
};

// The seven sections in the order they are read; every entry after the first is a count
// matrix, converted in this same order. The tag in the file is the name in square brackets.
struct matrix_section {
    std::string_view name;
    score_matrix matrix_set::*record;
};
inline constexpr std::size_t section_count = 7;
inline constexpr std::array<matrix_section, section_count> matrix_sections{{
    {"aa_freq", &matrix_set::aa_freq},
    {"io_center", &matrix_set::io_center},
    {"oi_center", &matrix_set::oi_center},
    {"io_nt", &matrix_set::io_nt},
    {"oi_nt", &matrix_set::oi_nt},
    {"io_ct", &matrix_set::io_ct},
    {"oi_ct", &matrix_set::oi_ct},
}};

// Reads the seven sections of the file and converts the six count matrices, as the program
// does; one "error in <tag>" line per failed section goes to message_fd. True when nothing
// failed. The name is read as the program reads it ("-" and the empty name: standard
// input, read section after section). A named file is read once, whole, and every section
// from that copy, so a pipe or a FIFO serves as well as a regular file. A file that cannot
// be opened or read, or that is larger than 64 MiB, is a fatal stop.
bool load_matrix_file(std::string_view file_name, int message_fd, matrix_set& matrices);

// The bytes of a named matrix file (the name cut to 255 bytes), read once and whole as
// load_matrix_file reads them, with the same fatal stops; "-" and the empty name read
// standard input to its end.
std::string matrix_file_bytes(std::string_view file_name);

// load_matrix_file over the bytes of a matrix file already held in memory; messages and
// fatal stops name the file `file_name`.
bool load_matrix_bytes(std::string_view bytes, std::string_view file_name, int message_fd, matrix_set& matrices);

// What a matrix file says beside its tables: free lines after the title, and a comment
// after each section's tag (indexed like matrix_sections).
struct matrix_file_notes {
    std::vector<std::string> head;
    std::array<std::string, section_count> comments;
};

// Appends the text of a matrix file holding the seven sections of `counts` as they stand
// (counts or frequencies, before any conversion): "Quilon matrix file", the notes, then each
// section with its tag, header lines and table, values tab-separated at 17 significant
// digits. load_matrix_file reads it back to the same records.
void write_matrix_set(std::string& out, const matrix_set& counts, const matrix_file_notes& notes);

// Turns the counts of `matrix` into natural-logarithm odds against the frequencies in window
// position 1 of `background` (its column 0 for a letter it does not list), and column 0 into
// the mean of each position. Returns 0, or a refusal status after which `matrix` is left as
// a missing one (every field zero or empty).
std::int32_t to_log_odds(score_matrix& matrix, const score_matrix& background);

// ---- 4. The prediction of one sequence -------------------------------------------------

// The residue characters of a sequence file: letters and _ ? * . -
bool is_residue_char(char c);
char upcase_char(char c);

// Per-position values, indexed by sequence position 1..n; entry 0 is unused and 0. Sized n + 1.
using profile = std::vector<std::int32_t>;

// How well the stretch around each residue fits each converted matrix, in hundredths of a
// natural-logarithm odds unit.
struct profile_set {
    profile io_center;
    profile io_nt;
    profile io_ct;
    profile oi_center;
    profile oi_nt;
    profile oi_ct;

    friend bool operator==(const profile_set&, const profile_set&) = default;
};

// 100 x sum rounded half away from zero. A value beyond the signed 32-bit range is held
// at the nearest bound; a NaN sum gives 0.
std::int32_t hundredths(double sum);

// Combined helix scores: centre profile plus the best N-terminal and C-terminal end values
// within the reach of a helix of permitted length. Indexed like a profile.
using score_array = std::vector<std::int32_t>;

struct helix_scores {
    score_array io_score;
    score_array oi_score;

    friend bool operator==(const helix_scores&, const helix_scores&) = default;
};

struct half_widths {
    std::int32_t half_min = 0;
    std::int32_t half_max = 0;
};
// min_len div 2 and (max_len + 1) div 2, truncating toward zero.
half_widths helix_half_widths(std::int32_t min_len, std::int32_t max_len);

struct range_max_result {
    std::int32_t value = 0;
    std::int32_t position = 0;
};
// Largest value of values[first..last] at its smallest position; values[first] when
// last < first. The caller keeps first (and first..last) inside the array.
range_max_result range_max(const std::vector<std::int32_t>& values, std::int64_t first, std::int64_t last);

inline constexpr std::size_t max_helices = 75;

// A candidate transmembrane helix.
struct helix {
    std::int32_t center = 0;
    std::int32_t center_score = 0;
    std::int32_t from_pos = 0;
    std::int32_t from_score = 0;
    std::int32_t to_pos = 0;
    std::int32_t to_score = 0;
    std::int32_t core_end = 0;
    std::int32_t core_end_score = 0;
    std::int32_t core_start = 0;
    std::int32_t core_start_score = 0;
    std::int32_t score = 0;
    bool is_io = false;

    friend bool operator==(const helix&, const helix&) = default;
};

// At most max_helices entries, in increasing order of centre. Entry k of the lists the
// reports speak of is element k - 1.
using helix_list = std::vector<helix>;

struct helix_candidates {
    helix_list io_helices;
    helix_list oi_helices;

    friend bool operator==(const helix_candidates&, const helix_candidates&) = default;
};

// Helices scoring at least this are significant: only they enter the topology models.
inline constexpr std::int32_t significance_threshold = 500;

struct topology_model {
    helix_list helices;  // at most max_helices, alternating orientation
    std::int32_t total_score = 0;

    friend bool operator==(const topology_model&, const topology_model&) = default;
};

enum class preferred_model { none, n_terminus_inside, n_terminus_outside };

struct model_verdict {
    preferred_model preferred = preferred_model::none;
    bool strong = false;
    bool counts_differ = false;

    friend bool operator==(const model_verdict&, const model_verdict&) = default;
};

// The whole prediction for one sequence, as the report shows it.
struct sequence_prediction {
    profile_set profiles;
    helix_scores scores;
    helix_candidates candidates;
    topology_model inside;   // N-terminus inside
    topology_model outside;  // N-terminus outside
    model_verdict verdict;

    friend bool operator==(const sequence_prediction&, const sequence_prediction&) = default;
};

// residues[p - 1] is the residue at position p. Holds no state between calls, so batch
// front ends may call it from several threads.
sequence_prediction predict_sequence(const matrix_set& matrices, std::string_view residues,
                                     std::int32_t min_len, std::int32_t max_len);

// The model the verdict prefers, or nullptr when there is none.
const topology_model* preferred_topology(const sequence_prediction& prediction);

// ---- 5. Correspondence rows and preference marks ---------------------------------------

struct correspondence_row {
    std::size_t io_index = 0;  // 1-based entry of io_helices; 0 when this side is empty
    std::size_t oi_index = 0;  // 1-based entry of oi_helices; 0 when this side is empty
};

// Which inside-to-outside candidate lies on the same stretch as which outside-to-inside
// one: rows from the N- to the C-terminus; every candidate of both lists stands in exactly one.
std::vector<correspondence_row> correspondence_rows(const helix_candidates& candidates);

// Two characters each: "++", " +" or two blanks.
struct preference_marks {
    std::string_view io_mark;
    std::string_view oi_mark;
};

// A helix alone in its row is strongly preferred; of two, the one that leads by more than
// the preference differences is marked. Significance plays no part.
preference_marks row_marks(const helix_candidates& candidates, const correspondence_row& row);

// ---- 6. Signal peptides ----------------------------------------------------------------
//
// The N-terminal segment that leads a protein into the secretory pathway and is cut off
// behind it. Its hydrophobic core looks like a membrane helix to the helix matrices, so
// batch tools can look for it first and leave its residues out of the helix search.
//
// The model splits a signal peptide of c residues into an n-region (residues 1..a), a
// hydrophobic h-region (a+1..b) and a c-region (b+1..c) that ends at the cleavage site.
// A split scores the composition and the length of each region, a position-specific
// matrix around the cleavage site and the composition of the first mature residues. All
// values are integers in hundredths of a natural-logarithm odds unit against a protein
// start without a signal peptide. Each site takes its best split; a signal peptide is
// called at the best site when that site's score reaches the threshold.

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

// A signal peptide and the prediction behind it.
struct signal_prediction {
    signal_peptide_call signal;
    sequence_prediction prediction;  // of the residues behind the signal peptide, if found

    friend bool operator==(const signal_prediction&, const signal_prediction&) = default;
};

// Detects a signal peptide, weighs a helix inside it against it (the signal-anchor
// test), and predicts the helices behind it, or of the whole sequence when none is
// found. Helix positions are those of the whole sequence.
signal_prediction predict_with_signal_peptide(const matrix_set& matrices, const signal_peptide_model& model,
                                              std::string_view residues, std::int32_t min_len,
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

// Reads the file and parses it; the error names the file. It is
// signal_peptide_file_bytes, then read_signal_peptide_bytes over them.
signal_model_read read_signal_peptide_file(const std::string& path);

// The bytes of the file, at most 16 MiB; the error is read_signal_peptide_file's.
model_file_bytes signal_peptide_file_bytes(const std::string& path);

// read_signal_peptide_file over the bytes of the file already held in memory; the error
// names the file `path`.
signal_model_read read_signal_peptide_bytes(std::string_view bytes, const std::string& path);

// The file text of a model, each note line written as a comment at the top.
std::string signal_peptide_model_text(const signal_peptide_model& model, const std::vector<std::string>& notes);


// ---- 7. The topology decoder of the learned model --------------------------------------
//
// The learned model gives every residue log-probabilities of five classes; the decoder
// finds the most probable topology the grammar allows (exactly, by Viterbi): an optional
// signal peptide at the N-terminus, then loops whose side alternates through each helix,
// helix and signal-peptide lengths within bounds (the grammar in full:
// learned/topology_decoder.h).

enum class residue_class : std::uint8_t {
    signal_peptide = 0,
    inside = 1,
    outside = 2,
    helix_inside_to_outside = 3,
    helix_outside_to_inside = 4,
};
inline constexpr std::size_t residue_class_count = 5;

inline constexpr double least_log_probability = -10000.0;

// The settings, with the names the model file's decoder section uses for them.
struct decoder_settings {
    std::int32_t helix_min_length = 15;
    std::int32_t helix_max_length = 35;
    std::int32_t signal_min_length = 10;
    std::int32_t signal_max_length = 60;
    std::int32_t loop_min_length = 1;
    double helix_penalty = 0.0;   // natural-log units, subtracted per helix
    double signal_penalty = 0.0;  // natural-log units, subtracted for a signal peptide

    friend bool operator==(const decoder_settings&, const decoder_settings&) = default;
};

// Bounds the settings are held to, which also bound the decoder's states per residue.
inline constexpr std::int32_t longest_decoded_segment = 200;
inline constexpr std::int32_t longest_minimal_loop = 50;
// Trained penalties lie within a few tens; far beyond, a path's sum of penalties leaves the
// range of a double and the decoder's choices mean nothing.
inline constexpr double largest_decoder_penalty = 10000.0;

// Empty when the settings can be decoded with; otherwise what is wrong with them: lengths
// of at least 1, minima not above maxima, segments of at most longest_decoded_segment
// residues, loops of at most longest_minimal_loop, finite penalties of at most
// largest_decoder_penalty either way.
std::string decoder_settings_problem(const decoder_settings& settings);

// Sets one setting from its name and its text (a whole decimal integer for the lengths, a
// decimal number for the penalties). Empty on success, otherwise the reason (quoting only a
// short prefix of a long name or value); the settings are then unchanged.
std::string set_decoder_setting(decoder_settings& settings, std::string_view name, std::string_view value);

enum class crossing { inside_to_outside, outside_to_inside };
enum class loop_side { inside, outside };

struct decoded_helix {
    std::int32_t first = 0;  // 1-based, inclusive
    std::int32_t last = 0;
    crossing orientation = crossing::inside_to_outside;
    // The model's confidence that these residues cross the membrane as a helix: the mean,
    // over the helix's residues, of the probability of either helix class.
    double confidence = 0.0;

    friend bool operator==(const decoded_helix&, const decoded_helix&) = default;
};

struct decoded_topology {
    std::int32_t signal_peptide_end = 0;   // its last residue; 0 when there is none
    double signal_peptide_confidence = 0;  // mean signal-peptide probability over it; 0 without
    std::vector<decoded_helix> helices;    // from the N- to the C-terminus
    // The side of the chain before the first helix (behind a signal peptide: outside).
    loop_side n_terminal_side = loop_side::inside;
    std::vector<residue_class> classes;  // one per residue
    double score = 0;                    // the path's score, penalties included

    bool globular() const { return helices.empty(); }
};

struct decoding_result {
    decoded_topology topology;
    std::string error;  // empty on success
};

// Decodes the best legal path. log_probabilities holds residue_class_count values per
// residue, row after row (natural logarithms). An error when its size is not a multiple of
// residue_class_count or the settings have a problem. Memory: 8 bytes per residue beside
// the result, and two rows of at most 2 * (helix_max_length + loop_min_length) +
// signal_max_length scores.
decoding_result decode_topology(std::span<const float> log_probabilities, const decoder_settings& settings);

// ---- 8. The learned model ---------------------------------------------------------------
//
// A network over the residues alone gives every residue the log-probabilities of the five
// classes (learned/learned_model.h); the decoder of section 7 makes them a topology. One
// file holds the network's weights and the decoder's settings. The file may hold an
// ensemble of networks instead, whose classes are the log of the members' mean probability.

inline constexpr const char* default_learned_model_file = "topology_model.txt";

struct learned_model;  // a network's weights (learned/learned_model.h)

struct learned_topology_model {
    // The one network, or the members of an ensemble in file order; shared read-only by
    // every thread.
    std::shared_ptr<const std::vector<learned_model>> members;
    decoder_settings decoder;
    std::int64_t multiply_adds_per_residue = 0;  // of an ensemble, the sum over its members
};

struct learned_model_load {
    learned_topology_model model;
    std::string error;  // empty on success; otherwise names the file
};

// Reads a model file: the network or the ensemble's members, and the decoder section's
// settings, which must all be known and usable. It is learned_model_file_bytes, then
// load_learned_model_bytes over them.
learned_model_load load_learned_model(const std::string& path);

// The bytes of a model file, at most 256 MiB; the error is load_learned_model's.
model_file_bytes learned_model_file_bytes(const std::string& path);

// load_learned_model over the bytes of a model file already held in memory; the error
// names the file `path`.
learned_model_load load_learned_model_bytes(std::string_view bytes, const std::string& path);

struct learned_prediction {
    decoded_topology topology;
    // residue_class_count natural-log probabilities per residue, row after row; kept only
    // when asked for.
    std::vector<float> log_probabilities;
};

// The network's working memory, which grows to what the longest window so far needs.
// Handed to the calls of one thread in turn, it is allocated once for many sequences
// rather than once for each.
struct learned_workspace {
    std::vector<float> activations;  // shared by an ensemble's members, which run in turn
    std::vector<double> member_sums;  // an ensemble's running sums of one window
};

// The network's classes of every residue (letters of any case; unknown ones count as X)
// and their decoded topology. Thread-safe; the memory is bounded beside the result (the
// network runs window by window, an ensemble's members one after another). A model left
// as constructed predicts nothing.
learned_prediction predict_learned(const learned_topology_model& model, std::string_view residues,
                                   bool keep_probabilities);
// The same, in the caller's working memory.
learned_prediction predict_learned(const learned_topology_model& model, std::string_view residues,
                                   bool keep_probabilities, learned_workspace& workspace);

// ---- 9. The program's report of one sequence ------------------------------------------

// The program loads fewer residues than this; a longer sequence is an error in the sequence.
inline constexpr std::int64_t max_seq_len = 6000;

struct report_request {
    bool html = false;                  // the HTML fragment instead of plain text
    std::string_view seq_file_name;     // shown in the title line of the text form
    std::string_view residues;          // the sequence as the program would have loaded it
    std::int32_t min_len = default_min_len;
    std::int32_t max_len = default_max_len;
    const sequence_prediction* prediction = nullptr;  // predict_sequence's for those residues and lengths
};

// The report the program writes for the sequence, byte for byte, held in memory: the head
// and both helix lists, the table of correspondences and both topology models.
std::string prediction_report(const report_request& request);

}  // namespace quilon
