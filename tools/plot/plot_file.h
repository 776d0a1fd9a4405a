// Reading the program's prediction plot file: three comment lines with the sequence
// file name and the helix lengths, a column line, then residue, i-o and o-i score per
// line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quilon::tools {

struct plot_file_data {
    std::string name;  // the sequence file named in the first line
    std::int32_t min_len = 0;
    std::int32_t max_len = 0;
    std::string residues;
    std::vector<std::int32_t> io_score;  // indexed 1..n, element 0 unused
    std::vector<std::int32_t> oi_score;
};

// Parses the whole text of a plot file. On failure `error` names the line and false is
// returned.
bool parse_plot_file(std::string_view text, plot_file_data& data, std::string& error);

}  // namespace quilon::tools
