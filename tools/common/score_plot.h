// A score plot as SVG: the two combined helix scores along the sequence where a helix
// window fits, the significance threshold, the helices of the preferred model as shaded
// bands, the signal peptide, and the preferred topology as a coloured track.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quilon.h"
#include "common/topology_regions.h"

namespace quilon::tools {

struct plot_band {
    std::int32_t from = 0;  // 1-based residues, inclusive
    std::int32_t to = 0;
    std::string label;      // "i-o" or "o-i"
};

// One stretch of the topology track under the plot.
enum class track_kind { inside, membrane, outside, signal_peptide };
struct track_segment {
    track_kind kind = track_kind::inside;
    std::int32_t from = 0;  // 1-based residues, inclusive
    std::int32_t to = 0;
};

struct plot_data {
    std::string title;
    // Indexed by residue 1..n like the score arrays (element 0 unused); both of size n + 1.
    std::vector<std::int32_t> io_score;
    std::vector<std::int32_t> oi_score;
    std::vector<plot_band> bands;
    // No helix window fits around the first and the last `window_edge` residues (of the
    // sequence, or of the part behind a signal peptide): they have no score, and the
    // curves leave them out.
    std::int32_t window_edge = 0;
    std::int32_t signal_end = 0;  // a signal peptide over residues 1..signal_end; 0: none
    std::vector<track_segment> track{};  // the preferred topology; empty: none drawn
    std::string track_note{};            // written in place of an empty track, when not empty
};

// The track of topology regions, led by the signal peptide over 1..signal_length.
std::vector<track_segment> topology_track(const std::vector<topology_region>& regions, std::int32_t signal_length);

// What a plot shows of a prediction made with the minimal helix length min_len, behind a
// signal peptide of signal_length residues (0: none): the curves where a window fits, the
// helices of the preferred model as bands and its topology as the track.
plot_data prediction_plot(std::string title, const sequence_prediction& prediction, std::int32_t min_len,
                          std::int32_t signal_length);

// The bands of the preferred model (none when there is no model).
std::vector<plot_band> model_bands(const sequence_prediction& prediction);

// A complete SVG document.
std::string render_score_plot(const plot_data& data);

// A file name for a sequence's plot: the id with every byte other than letters, digits,
// '.', '-' and '_' replaced by '_', no leading dot, at most 100 bytes, then ".svg".
std::string plot_file_name(std::string_view id);

}  // namespace quilon::tools
