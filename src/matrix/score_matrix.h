// One section of the matrix file, and the set of seven sections a prediction uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/text_io.h"

namespace quilon {

inline constexpr int max_positions = 30;
inline constexpr int max_letters = 20;
inline constexpr std::size_t label_capacity = 80;
inline constexpr std::size_t alphabet_capacity = 20;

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

// Statuses of read_matrix_section. Those below 300 come from the layout of the file; a
// section failed that way keeps whatever the reader had stored in it.
inline constexpr std::int32_t section_read = 0;
inline constexpr std::int32_t section_tag_missing = 1;      // no line begins with the tag, or only the last
inline constexpr std::int32_t section_no_matrix_line = 2;   // the line after the tag lacks "matrix"
inline constexpr std::int32_t section_no_end_line = 202;    // the line after the table lacks "end"
inline constexpr std::int32_t section_no_begin_line = 102;  // plus letter_count: no "begin", "end" last
// Sections that cannot be held or converted. Such a section is refused: it is left as a
// missing one (every field zero or empty), so nothing indexes past the table and its profile
// is zero. The same values serve to_log_odds for a record of that shape.
inline constexpr std::int32_t section_bad_positions = 301;     // positions outside 0..30
inline constexpr std::int32_t section_bad_letter_count = 302;  // letter_count outside 0..20
inline constexpr std::int32_t section_short_alphabet = 303;    // fewer letters than letter_count
inline constexpr std::int32_t section_non_finite = 304;        // an infinite or not-a-number value
// Statuses of to_log_odds; a refused matrix is likewise left as a missing one.
inline constexpr std::int32_t counts_invalid = 401;       // a negative or non-finite count
inline constexpr std::int32_t counts_zero_sum = 402;      // a position whose counts sum to 0 (or overflow)
inline constexpr std::int32_t background_invalid = 403;   // a looked-up frequency not finite and positive
inline constexpr std::int32_t log_odds_non_finite = 404;  // a ratio too small or too large for a logarithm

// A short description of a status of read_matrix_section or to_log_odds, for messages.
std::string_view matrix_status_text(std::int32_t status);

// 0 when positions, letter_count and alphabet describe a table the record can hold, else
// the refusal status.
std::int32_t check_shape(const score_matrix& matrix);

// 0 when the record fits the table and every count is finite and non-negative with a finite
// positive sum at each position (a record without letters has nothing to sum), else the
// refusal status.
std::int32_t check_counts(const score_matrix& counts);

// Token readers of the section layout. A token ends at the separator, which is consumed, or
// when the reading position reaches a line end, which is not; a character read at a line end
// is a blank and reading passes on to the next line. Tokens keep at most 255 characters
// (a word: at most `capacity`); numbers are converted from their first 80.
std::int32_t read_int_token(text_file& f, char separator);
double read_real_token(text_file& f, char separator);
std::string read_word_token(text_file& f, char separator, std::size_t capacity);

// Opens file_name anew, reads the first section whose tag line begins with `tag` into
// target and closes the file again. 0 when the section was read completely; any other value
// is a failure (see the statuses above). A file that cannot be opened or that ends before
// the line after header 8 stops the run.
std::int32_t read_matrix_section(console& con, score_matrix& target, std::string_view tag,
                                 std::string_view file_name);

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

std::string section_tag(std::string_view name);  // "[name]"

// 1-based position of the first occurrence of c in alphabet, 0 when it does not occur.
int letter_index(std::string_view alphabet, char c);

// Turns the counts of `matrix` into natural-logarithm odds against the frequencies in window
// position 1 of `background` (its column 0 for a letter it does not list), and column 0 into
// the mean of each position. Returns 0, or a refusal status after which `matrix` is left as
// a missing one; `background_invalid` blames the background, every other refusal the matrix.
std::int32_t to_log_odds(score_matrix& matrix, const score_matrix& background);

// What became of each section in one load, indexed like matrix_sections.
struct matrix_load_status {
    std::array<std::int32_t, section_count> read{};        // read_matrix_section
    std::array<std::int32_t, section_count> conversion{};  // to_log_odds; 0 for aa_freq
    bool ok = false;                                       // no section failed or was refused
};

// Reads the seven sections, writes one "error in <tag>" line per failed section to
// con.output, converts the six count matrices to log-odds; a conversion refusal adds the
// line of the section at fault after the read lines, at most one line per section.
matrix_load_status load_matrix_set_status(console& con, std::string_view file_name,
                                          matrix_set& matrices);

// load_matrix_set_status, reduced to its verdict: true when nothing failed.
bool load_matrix_set(console& con, std::string_view file_name, matrix_set& matrices);

}  // namespace quilon
