#include "scan_pairs.h"

#include <cstdint>

#include "output/report.h"

namespace quilon::tools {
namespace {

const helix* entry_at(const helix_list& list, std::size_t index) {
    return index >= 1 && index <= list.size() ? &list[index - 1] : nullptr;
}

// The next row, given the first entries i and j not yet placed: two helices share a row
// when the core of the one with the larger centre starts at or before the end of the
// other's core; otherwise the one with the smaller centre stands alone.
correspondence_pair next_pair(const helix_candidates& lists, std::size_t i, std::size_t j) {
    const helix* a = entry_at(lists.io_helices, i);
    const helix* b = entry_at(lists.oi_helices, j);
    if (a == nullptr) return {0, j, {}, {}};
    if (b == nullptr) return {i, 0, {}, {}};
    const bool shared = a->center <= b->center ? b->core_start <= a->core_end : a->core_start <= b->core_end;
    if (shared) return {i, j, {}, {}};
    return a->center <= b->center ? correspondence_pair{i, 0, {}, {}} : correspondence_pair{0, j, {}, {}};
}

// A helix alone in its row is strongly preferred; of two, the one that leads by more
// than the preference differences is marked.
void mark(const helix_candidates& lists, correspondence_pair& pair) {
    const helix* a = entry_at(lists.io_helices, pair.io_index);
    const helix* b = entry_at(lists.oi_helices, pair.oi_index);
    if (a == nullptr || b == nullptr) {
        (a != nullptr ? pair.io_mark : pair.oi_mark) = "++";
        return;
    }
    const std::int64_t d = static_cast<std::int64_t>(a->score) - b->score;
    if (d > strong_preference_diff) pair.io_mark = "++";
    else if (d > preference_diff) pair.io_mark = "+";
    else if (d < -strong_preference_diff) pair.oi_mark = "++";
    else if (d < -preference_diff) pair.oi_mark = "+";
}

}  // namespace

std::vector<correspondence_pair> correspondence_pairs(const helix_candidates& candidates) {
    std::vector<correspondence_pair> pairs;
    std::size_t i = 1;
    std::size_t j = 1;
    while (i <= candidates.io_helices.size() || j <= candidates.oi_helices.size()) {
        correspondence_pair pair = next_pair(candidates, i, j);
        mark(candidates, pair);
        if (pair.io_index != 0) ++i;
        if (pair.oi_index != 0) ++j;
        pairs.push_back(pair);
    }
    return pairs;
}

}  // namespace quilon::tools
