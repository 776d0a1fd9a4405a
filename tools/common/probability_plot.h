// A probability plot as SVG: the learned model's per-residue probabilities along the
// sequence (membrane helix, signal peptide, inside, outside) over the decoded topology as
// a track of coloured segments.
#pragma once

#include <string>
#include <vector>

#include "quilon.h"

namespace quilon::tools {

struct probability_plot_data {
    std::string title;
    std::vector<float> log_probabilities;  // residue_class_count per residue, row after row
    std::string topology;                  // one letter per residue: S, I, M or O
};

// A complete SVG document.
std::string render_probability_plot(const probability_plot_data& data);

}  // namespace quilon::tools
