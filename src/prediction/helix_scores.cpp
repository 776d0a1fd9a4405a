#include "prediction/helix_scores.h"

#include <algorithm>
#include <limits>

namespace quilon {

half_widths helix_half_widths(std::int32_t min_len, std::int32_t max_len) {
    return {min_len / 2, static_cast<std::int32_t>((static_cast<std::int64_t>(max_len) + 1) / 2)};
}

bool within_sequence(const half_widths& widths) {
    return widths.half_min >= 0 && widths.half_max >= 0;
}

std::int64_t common_length(std::initializer_list<std::size_t> array_sizes) {
    const std::size_t smallest = std::min(array_sizes);
    return smallest == 0 ? 0 : static_cast<std::int64_t>(smallest - 1);
}

range_max_result range_max(const std::vector<std::int32_t>& values, std::int64_t first, std::int64_t last) {
    range_max_result best{values[static_cast<std::size_t>(first)], static_cast<std::int32_t>(first)};
    for (std::int64_t k = first + 1; k <= last; ++k) {
        const std::int32_t value = values[static_cast<std::size_t>(k)];
        if (value > best.value) {
            best = {value, static_cast<std::int32_t>(k)};
        }
    }
    return best;
}

std::int32_t saturated_sum(std::int64_t sum) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(sum, lowest, highest));
}

end_windows helix_end_windows(std::int64_t center, std::int64_t n, const half_widths& widths) {
    return {std::max<std::int64_t>(1, center - widths.half_max), center - widths.half_min,
            center + widths.half_min, std::min(n, center + widths.half_max)};
}

score_array combine_scores(const profile& center, const profile& nt, const profile& ct,
                           std::int32_t min_len, std::int32_t max_len) {
    const std::int64_t n = common_length({center.size(), nt.size(), ct.size()});
    score_array out(static_cast<std::size_t>(n) + 1, 0);
    const half_widths widths = helix_half_widths(min_len, max_len);
    if (!within_sequence(widths)) {
        return out;
    }
    for (std::int64_t i = widths.half_min + 1; i <= n - widths.half_min; ++i) {
        const end_windows ends = helix_end_windows(i, n, widths);
        const std::int64_t nt_best = range_max(nt, ends.nt_first, ends.nt_last).value;
        const std::int64_t ct_best = range_max(ct, ends.ct_first, ends.ct_last).value;
        const auto at = static_cast<std::size_t>(i);
        out[at] = saturated_sum(center[at] + nt_best + ct_best);
    }
    return out;
}

helix_scores compute_helix_scores(const profile_set& profiles, std::int32_t min_len, std::int32_t max_len) {
    helix_scores scores;
    scores.io_score = combine_scores(profiles.io_center, profiles.io_nt, profiles.io_ct, min_len, max_len);
    scores.oi_score = combine_scores(profiles.oi_center, profiles.oi_nt, profiles.oi_ct, min_len, max_len);
    return scores;
}

}  // namespace quilon
