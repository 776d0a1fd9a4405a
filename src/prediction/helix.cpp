#include "prediction/helix.h"

#include <algorithm>

#include "prediction/helix_scores.h"

namespace quilon {

namespace {

std::int32_t at(const std::vector<std::int32_t>& values, std::int64_t position) {
    return values[static_cast<std::size_t>(position)];
}

// Whether no score in the window reaching half_min positions back and half_max ahead of
// i (cut at n) is greater than the one at i, which is then the largest of the window.
// The window is searched from i outwards: a position that is not the largest mostly has
// a greater neighbour.
bool tops_its_window(const score_array& score, std::int64_t i, std::int64_t n, const half_widths& widths) {
    const std::int32_t value = at(score, i);
    const std::int64_t back = widths.half_min;
    const std::int64_t ahead = std::min<std::int64_t>(widths.half_max, n - i);
    for (std::int64_t d = 1; d <= std::max(back, ahead); ++d) {
        if ((d <= back && at(score, i - d) > value) || (d <= ahead && at(score, i + d) > value)) {
            return false;
        }
    }
    return true;
}

// Most scores are not positive; they are passed over this many at a time.
constexpr std::int64_t skip_block = 8;

// Whether none of the scores from i on in one block is positive.
bool none_positive(const score_array& score, std::int64_t i) {
    bool positive = false;
    for (std::int64_t k = 0; k < skip_block; ++k) {
        positive |= at(score, i + k) > 0;
    }
    return !positive;
}

// First position from the start of the search on whose score is positive and the
// largest of its window; 0 when there is none.
std::int64_t find_center(const score_array& score, std::int64_t n, const half_widths& widths,
                         std::int32_t scan_pos) {
    const std::int64_t start = scan_pos > widths.half_min ? scan_pos : std::int64_t{widths.half_min} + 1;
    const std::int64_t last = n - widths.half_min;
    std::int64_t i = start;
    while (i <= last) {
        if (i + skip_block - 1 <= last && none_positive(score, i)) {
            i += skip_block;
        } else if (at(score, i) > 0 && tops_its_window(score, i, n, widths)) {
            return i;
        } else {
            ++i;
        }
    }
    return 0;
}

// Walks from k one position at a time in the direction of `step` (+1 or -1) while the
// next value is strictly greater, never beyond `limit`.
std::int64_t climb(const profile& values, std::int64_t k, std::int64_t limit, std::int64_t step) {
    while ((limit - k) * step > 0 && at(values, k + step) > at(values, k)) {
        k += step;
    }
    return k;
}

helix helix_at(const orientation_arrays& arrays, std::int64_t center, std::int64_t n,
               const half_widths& widths) {
    const end_windows ends = helix_end_windows(center, n, widths);
    const range_max_result from = range_max(arrays.nt, ends.nt_first, ends.nt_last);
    const range_max_result to = range_max(arrays.ct, ends.ct_first, ends.ct_last);
    const std::int64_t core_start = climb(arrays.nt, ends.nt_last, ends.nt_first, -1);
    const std::int64_t core_end = climb(arrays.ct, ends.ct_first, ends.ct_last, 1);
    helix found;
    found.center = static_cast<std::int32_t>(center);
    found.center_score = at(arrays.center, center);
    found.from_pos = from.position;
    found.from_score = from.value;
    found.to_pos = to.position;
    found.to_score = to.value;
    found.core_end = static_cast<std::int32_t>(core_end);
    found.core_end_score = at(arrays.ct, core_end);
    found.core_start = static_cast<std::int32_t>(core_start);
    found.core_start_score = at(arrays.nt, core_start);
    found.score = saturated_sum(std::int64_t{found.from_score} + found.center_score + found.to_score);
    return found;
}

helix_list collect_orientation(const orientation_arrays& arrays, std::int32_t n, std::int32_t min_len,
                               std::int32_t max_len, bool is_io) {
    helix_list list;
    std::int32_t scan_pos = 1;
    do {
        helix found;
        if (find_next_helix(arrays, n, min_len, max_len, scan_pos, found)) {
            found.is_io = is_io;
            list.push_back(found);
        }
    } while (scan_pos < n && list.size() < max_helices);
    return list;
}

}  // namespace

bool find_next_helix(const orientation_arrays& arrays, std::int32_t n, std::int32_t min_len,
                     std::int32_t max_len, std::int32_t& scan_pos, helix& found) {
    const half_widths widths = helix_half_widths(min_len, max_len);
    const std::int64_t covered =
        common_length({arrays.score.size(), arrays.center.size(), arrays.nt.size(), arrays.ct.size()});
    const std::int64_t length = std::min<std::int64_t>(std::max(n, 0), covered);
    const std::int64_t center = within_sequence(widths) ? find_center(arrays.score, length, widths, scan_pos) : 0;
    if (center == 0) {
        scan_pos = n;
        return false;
    }
    found = helix_at(arrays, center, length, widths);
    scan_pos = found.core_end + 1;
    return true;
}

helix_candidates collect_helices(const profile_set& profiles, const helix_scores& scores,
                                 std::int32_t n, std::int32_t min_len, std::int32_t max_len) {
    const orientation_arrays io{scores.io_score, profiles.io_center, profiles.io_nt, profiles.io_ct};
    const orientation_arrays oi{scores.oi_score, profiles.oi_center, profiles.oi_nt, profiles.oi_ct};
    helix_candidates candidates;
    candidates.io_helices = collect_orientation(io, n, min_len, max_len, true);
    candidates.oi_helices = collect_orientation(oi, n, min_len, max_len, false);
    return candidates;
}

}  // namespace quilon
