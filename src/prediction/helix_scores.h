// Combined helix scores: centre profile plus the best N-terminal and C-terminal end
// values within the reach of a helix of permitted length.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "quilon.h"

namespace quilon {

// The end windows and climbs stay inside 1..n only for half-widths of 0 or more
// (min_len >= -1, max_len >= -2); other lengths give no scores and no helices.
bool within_sequence(const half_widths& widths);

// The sequence length that arrays of these sizes (n + 1 entries each) all cover.
std::int64_t common_length(std::initializer_list<std::size_t> array_sizes);

// Where the N-terminal and the C-terminal end of a helix centred at `center` may lie,
// cut at 1 and n. Either range may be empty (last < first) when half_max < half_min.
struct end_windows {
    std::int64_t nt_first = 0;
    std::int64_t nt_last = 0;
    std::int64_t ct_first = 0;
    std::int64_t ct_last = 0;
};
end_windows helix_end_windows(std::int64_t center, std::int64_t n, const half_widths& widths);

// Sums are taken in 64 bits and held at the signed 32-bit bounds.
std::int32_t saturated_sum(std::int64_t sum);

// Entry i is the centre profile at i plus the best end values within reach, 0 for a
// centre closer than half_min to either end of the sequence. The sequence length is the
// one all three profiles cover.
score_array combine_scores(const profile& center, const profile& nt, const profile& ct,
                           std::int32_t min_len, std::int32_t max_len);
helix_scores compute_helix_scores(const profile_set& profiles, std::int32_t min_len, std::int32_t max_len);

}  // namespace quilon
