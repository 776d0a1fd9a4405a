// The two topology models (N-terminus inside, N-terminus outside) and their comparison.
#pragma once

#include <cstdint>

#include "quilon.h"

namespace quilon {

// How far the preferred model's total must lead for a strong preference (see choose_model).
inline constexpr std::int32_t strong_model_margin = 80;

// 1-based index of the first entry at or after k (1-based) that scores at least the
// threshold and whose core starts at or after min_start; 0 when there is none.
std::size_t next_significant_helix(const helix_list& list, std::size_t k, std::int32_t min_start);

// Greedy alternating model: the first fitting significant helix of the wanted orientation
// each time, its core starting behind the previous core. Ends at max_helices helices even
// when a further one would be due. total_score is summed with saturation.
topology_model build_model(const helix_candidates& candidates, bool n_terminus_inside);

// The model with the larger total (equal totals: N-terminus outside) is preferred unless it
// is empty; strongly when its total minus the other total divided by its helix count
// exceeds strong_model_margin.
model_verdict choose_model(const topology_model& inside, const topology_model& outside);

}  // namespace quilon
