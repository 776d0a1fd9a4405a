// Combined helix scores: centre profile plus the best N-terminal and C-terminal end
// values within the reach of a helix of permitted length.
#pragma once

#include <cstdint>
#include <vector>

#include "prediction/profile.h"

namespace quilon {

// Indexed by sequence position 1..n like a profile; sized n + 1.
using score_array = std::vector<std::int32_t>;

struct helix_scores {
    score_array io_score;
    score_array oi_score;
};

struct half_widths {
    std::int32_t half_min = 0;
    std::int32_t half_max = 0;
};
half_widths helix_half_widths(std::int32_t min_len, std::int32_t max_len);

struct range_max_result {
    std::int32_t value = 0;
    std::int32_t position = 0;
};
// Largest value of values[first..last] at its smallest position; values[first] when
// last < first. The caller keeps first (and first..last) inside the array.
range_max_result range_max(const std::vector<std::int32_t>& values, std::int64_t first, std::int64_t last);

// Sums are taken in 64 bits and held at the signed 32-bit bounds.
std::int32_t saturated_sum(std::int64_t sum);

score_array combine_scores(const profile& center, const profile& nt, const profile& ct,
                           std::int32_t min_len, std::int32_t max_len);
helix_scores compute_helix_scores(const profile_set& profiles, std::int32_t min_len, std::int32_t max_len);

}  // namespace quilon
