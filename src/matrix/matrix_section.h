// One section of the matrix file: its tag line, eight header lines and the table of
// counts or frequencies (the record, score_matrix, is in quilon.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quilon.h"
#include "text/text_file.h"

namespace quilon {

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
inline constexpr std::int32_t section_bad_positions = 301;     // more than 30 positions
inline constexpr std::int32_t section_bad_letter_count = 302;  // letter_count above 20
inline constexpr std::int32_t section_short_alphabet = 303;    // fewer letters than letter_count
inline constexpr std::int32_t section_non_finite = 304;        // an infinite or not-a-number value

// 0 when positions, letter_count and alphabet describe a table the record can hold, else
// the refusal status.
std::int32_t check_shape(const score_matrix& matrix);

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

// The bytes of a named matrix file, read once; each section is read from them as from the
// file opened anew, so that a pipe or a FIFO serves as well as a regular file.
struct matrix_text {
    std::string file_name;
    std::vector<char> bytes;
};

// Matrix files are a few kilobytes; one beyond this is refused rather than held.
inline constexpr std::size_t max_matrix_file_bytes = std::size_t{64} << 20;

// Opens file_name (cut to 255 bytes), reads it whole and closes it. A file that cannot be
// opened or read, or that is larger than max_matrix_file_bytes, stops the run.
matrix_text read_matrix_text(console& con, std::string_view file_name);

// read_matrix_section over the held bytes: the same record, status and fatal stops as a
// reading of the file they came from.
std::int32_t read_matrix_section(const matrix_text& text, score_matrix& target, std::string_view tag);

std::string section_tag(std::string_view name);  // "[name]"

// 1-based position of the first occurrence of c in alphabet, 0 when it does not occur.
int letter_index(std::string_view alphabet, char c);

}  // namespace quilon
