// A score plot as SVG: the two combined helix scores along the sequence, the
// significance threshold, and the helices of the preferred model as shaded bands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quilon.h"

namespace quilon::tools {

struct plot_band {
    std::int32_t from = 0;  // 1-based residues, inclusive
    std::int32_t to = 0;
    std::string label;      // "i-o" or "o-i"
};

struct plot_data {
    std::string title;
    // Indexed by residue 1..n like the score arrays (element 0 unused); both of size n + 1.
    std::vector<std::int32_t> io_score;
    std::vector<std::int32_t> oi_score;
    std::vector<plot_band> bands;
};

// The bands of the preferred model (none when there is no model).
std::vector<plot_band> model_bands(const sequence_prediction& prediction);

// A complete SVG document.
std::string render_score_plot(const plot_data& data);

// A file name for a sequence's plot: the id with every byte other than letters, digits,
// '.', '-' and '_' replaced by '_', no leading dot, at most 100 bytes, then ".svg".
std::string plot_file_name(std::string_view id);

}  // namespace quilon::tools
