// The matrix set of a run: the seven sections read from one file, and the six count
// matrices turned into log-odds (the records and to_log_odds are in quilon.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "matrix/matrix_section.h"
#include "quilon.h"
#include "text/text_file.h"

namespace quilon {

// Statuses of to_log_odds; a refused matrix is left as a missing one.
inline constexpr std::int32_t counts_invalid = 401;       // a negative or non-finite count
inline constexpr std::int32_t counts_zero_sum = 402;      // a position whose counts sum to 0 (or overflow)
inline constexpr std::int32_t background_invalid = 403;   // a looked-up frequency not finite and positive
inline constexpr std::int32_t log_odds_non_finite = 404;  // a ratio too small or too large for a logarithm

// 0 when the record fits the table and every count is finite and non-negative with a finite
// positive sum at each position (a record without letters has nothing to sum), else the
// refusal status. background_invalid from to_log_odds blames the background, every other
// refusal the matrix.
std::int32_t check_counts(const score_matrix& counts);

// What became of each section in one load, indexed like matrix_sections.
struct matrix_load_status {
    std::array<std::int32_t, section_count> read{};        // read_matrix_section
    std::array<std::int32_t, section_count> conversion{};  // to_log_odds; 0 for aa_freq
    bool ok = false;                                       // no section failed or was refused
};

// Reads the seven sections, writes one "error in <tag>" line per failed section to
// con.output, converts the six count matrices to log-odds; a conversion refusal adds the
// line of the section at fault after the read lines, at most one line per section. A named
// file is read once (read_matrix_text) and the sections from that copy; standard input is
// read on from section to section.
matrix_load_status load_matrix_set_status(console& con, std::string_view file_name,
                                          matrix_set& matrices);

// The same over the held bytes of a matrix file.
matrix_load_status load_matrix_text_status(console& con, const matrix_text& text, matrix_set& matrices);

// load_matrix_set_status, reduced to its verdict: true when nothing failed.
bool load_matrix_set(console& con, std::string_view file_name, matrix_set& matrices);

}  // namespace quilon
