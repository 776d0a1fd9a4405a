#include "prediction/correspondence.h"

namespace quilon {
namespace {

// The next row, given the first entries i and j not yet placed. Two helices share a row
// when the core of the one with the larger centre starts at or before the end of the
// other's core; otherwise the one with the smaller centre stands alone and the other
// waits. Once one list is used up, the rest of the other stand alone.
correspondence_row next_row(const helix_candidates& lists, std::size_t i, std::size_t j) {
    const helix* a = list_entry(lists.io_helices, i);
    const helix* b = list_entry(lists.oi_helices, j);
    if (a == nullptr) return {0, j};
    if (b == nullptr) return {i, 0};
    if (a->center <= b->center)
        return b->core_start <= a->core_end ? correspondence_row{i, j} : correspondence_row{i, 0};
    return a->core_start <= b->core_end ? correspondence_row{i, j} : correspondence_row{0, j};
}

}  // namespace

const helix* list_entry(const helix_list& list, std::size_t index) {
    if (index < 1 || index > list.size()) return nullptr;
    return &list[index - 1];
}

std::vector<correspondence_row> correspondence_rows(const helix_candidates& candidates) {
    std::vector<correspondence_row> rows;
    std::size_t i = 1;
    std::size_t j = 1;
    while (i <= candidates.io_helices.size() || j <= candidates.oi_helices.size()) {
        const correspondence_row row = next_row(candidates, i, j);
        if (row.io_index != 0) ++i;
        if (row.oi_index != 0) ++j;
        rows.push_back(row);
    }
    return rows;
}

preference_marks row_marks(const helix_candidates& candidates, const correspondence_row& row) {
    const helix* io = list_entry(candidates.io_helices, row.io_index);
    const helix* oi = list_entry(candidates.oi_helices, row.oi_index);
    if (io == nullptr || oi == nullptr) return {"++", "++"};
    const std::int64_t d = static_cast<std::int64_t>(io->score) - oi->score;
    if (d > strong_preference_diff) return {"++", "  "};
    if (d > preference_diff) return {" +", "  "};
    if (d < -strong_preference_diff) return {"  ", "++"};
    if (d < -preference_diff) return {"  ", " +"};
    return {"  ", "  "};
}

}  // namespace quilon
