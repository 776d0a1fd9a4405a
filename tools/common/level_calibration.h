// The level of the scores against the program's fixed significance threshold: scaling
// every background frequency by one factor s lowers each log-odds entry by ln s, so a
// window of L positions moves by -L ln s. The trainer chooses s so that a given share
// of the globular training proteins without a signal peptide is left with a helix.
#pragma once

#include <cstdint>
#include <vector>

#include "common/matrix_training.h"

namespace quilon::tools {

inline constexpr std::int32_t no_combined_score = -1000000;

// The highest combined score of either orientation over the positions a helix centre
// may take, in hundredths (no_combined_score for a sequence too short for a helix); a
// protein gets a helix in the preferred model exactly when it reaches the significance
// threshold.
std::int32_t best_combined_score(const matrix_set& matrices, const std::string& residues, std::int32_t min_len,
                                 std::int32_t max_len);

// Positions of one complete window of each of the three matrices of an orientation.
std::int32_t combined_window_positions(const trained_matrices& trained);

// The shift (hundredths) that leaves floor(share × count) of the proteins whose best
// scores are given at or above the threshold, halfway between two neighbouring scores.
double level_shift(std::vector<std::int32_t> best_scores, double share);

// The background scale moving every complete combined score by `shift` hundredths.
double scale_for_shift(const trained_matrices& trained, double shift);

// The best combined scores of the globular records without a signal peptide that are
// long enough for a helix.
std::vector<std::int32_t> globular_best_scores(const trained_matrices& trained,
                                               const std::vector<topology_record>& records, std::int32_t min_len,
                                               std::int32_t max_len, unsigned threads);

// Sets the background scale of `trained` so that `share` of the globular records
// without a signal peptide keep a helix.
void calibrate_level(trained_matrices& trained, const std::vector<topology_record>& records, double share,
                     std::int32_t min_len, std::int32_t max_len, unsigned threads);

}  // namespace quilon::tools
