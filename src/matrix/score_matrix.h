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

// 0 when the section was read completely; any other value is a failure.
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

// 1-based position of the first occurrence of c in alphabet, 0 when it does not occur.
int letter_index(std::string_view alphabet, char c);

// Reads the seven sections, writes one "error in <tag>" line per failed section to
// con.output, converts the six count matrices to log-odds. True when nothing failed.
bool load_matrix_set(console& con, std::string_view file_name, matrix_set& matrices);

}  // namespace quilon
