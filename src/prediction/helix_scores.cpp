#include "prediction/helix_scores.h"

#include <algorithm>
#include <limits>

namespace quilon {

namespace {

// The largest values of a window [i + lo, i + hi] that slides along an array indexed
// 1..n, the window cut to 1..n. Positions outside stand in as the smallest value, which
// never wins over one inside. spans[t] is the largest of `span` positions in a row from
// t + 1 + lo on, where span is the largest power of two up to the window's width; two
// such spans, `offset` apart, cover a window.
struct window_maxima {
    std::vector<std::int32_t> spans;
    std::size_t offset = 0;
};

// lo <= hi; each window must hold a position of 1..n. A window reaching further than n - 1
// positions from its centre is cut at the sequence end wherever the centre lies, so the
// reach is cut to that first: time and memory never grow beyond the sequence.
window_maxima slide_maxima(const std::vector<std::int32_t>& values, std::int64_t n, std::int64_t lo,
                           std::int64_t hi) {
    lo = std::max(lo, 1 - n);
    hi = std::min(hi, n - 1);
    const auto width = static_cast<std::size_t>(hi - lo + 1);
    const std::size_t size = static_cast<std::size_t>(n) + width - 1;
    window_maxima maxima;
    maxima.spans.assign(size, std::numeric_limits<std::int32_t>::min());
    const std::int64_t first = std::max<std::int64_t>(1, 1 + lo);
    const std::int64_t last = std::min(n, n + hi);
    if (first <= last) {
        std::copy(values.begin() + first, values.begin() + last + 1, maxima.spans.begin() + (first - 1 - lo));
    }
    // Every pass doubles the span; it reads only entries at or after the one it writes.
    std::int32_t* const spans = maxima.spans.data();
    std::size_t span = 1;
    for (; 2 * span <= width; span *= 2) {
        for (std::size_t t = 0; t + span < size; ++t) {
            spans[t] = std::max(spans[t], spans[t + span]);
        }
    }
    maxima.offset = width - span;
    return maxima;
}

// The largest value of the window of position i (1..n).
std::int32_t window_max(const window_maxima& maxima, std::int64_t i) {
    const auto t = static_cast<std::size_t>(i - 1);
    return std::max(maxima.spans[t], maxima.spans[t + maxima.offset]);
}

// Whether every value of an array at positions 1..n lies within -limit..limit
// (limit >= 0): exactly then the value plus limit, taken without sign, is at most 2 limit.
bool within(const std::vector<std::int32_t>& values, std::int64_t n, std::int32_t limit) {
    const std::int32_t* const data = values.data();
    const auto shift = static_cast<std::uint32_t>(limit);
    std::uint32_t outside = 0;
    for (std::int64_t p = 1; p <= n; ++p) {
        outside |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(data[p]) + shift > 2 * shift);
    }
    return outside == 0;
}

}  // namespace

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
    if (!within_sequence(widths) || n <= 2 * std::int64_t{widths.half_min}) {
        return out;
    }
    // Both end windows slide along with the centre i and are cut at the sequence ends: the
    // N-terminal one from i - half_max to i - half_min, the C-terminal one from
    // i + half_min to i + half_max. With half_max < half_min each holds only its first
    // position: i - half_max and i + half_min.
    const std::int64_t half_min = widths.half_min;
    const std::int64_t half_max = widths.half_max;
    const window_maxima nt_best = slide_maxima(nt, n, -half_max, -std::min(half_min, half_max));
    const window_maxima ct_best = slide_maxima(ct, n, half_min, std::max(half_min, half_max));
    const auto fill = [&](auto add) {
        for (std::int64_t i = half_min + 1; i <= n - half_min; ++i) {
            out[static_cast<std::size_t>(i)] =
                add(center[static_cast<std::size_t>(i)], window_max(nt_best, i), window_max(ct_best, i));
        }
    };
    // Three values of up to a third of the 32-bit range add up without leaving it, which is
    // by far the common case; otherwise the sum is taken in 64 bits and held at the bounds.
    constexpr std::int32_t third = std::numeric_limits<std::int32_t>::max() / 3;
    if (within(center, n, third) && within(nt, n, third) && within(ct, n, third)) {
        fill([](std::int32_t c, std::int32_t a, std::int32_t b) { return c + a + b; });
    } else {
        fill([](std::int32_t c, std::int32_t a, std::int32_t b) { return saturated_sum(std::int64_t{c} + a + b); });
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
