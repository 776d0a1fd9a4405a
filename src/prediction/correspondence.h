// Which inside-to-outside candidate lies on the same stretch as which outside-to-inside
// one, and which orientation of such a pair scores clearly better.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "prediction/helix.h"

namespace quilon {

// Score differences above which one orientation is marked as preferred (" +") and as
// strongly preferred ("++").
inline constexpr std::int32_t preference_diff = 80;
inline constexpr std::int32_t strong_preference_diff = 200;

struct correspondence_row {
    std::size_t io_index = 0;  // 1-based entry of io_helices; 0 when this side is empty
    std::size_t oi_index = 0;  // 1-based entry of oi_helices; 0 when this side is empty
};

// Rows from the N- to the C-terminus; every candidate of both lists stands in exactly one.
std::vector<correspondence_row> correspondence_rows(const helix_candidates& candidates);

// Two characters each: "++", " +" or two blanks.
struct preference_marks {
    std::string_view io_mark;
    std::string_view oi_mark;
};

// A helix alone in its row is strongly preferred; of two, the one that leads by more than
// the preference differences is marked. Significance plays no part.
preference_marks row_marks(const helix_candidates& candidates, const correspondence_row& row);

// Entry `index` (1-based) of a list, or nullptr when the list has no such entry.
const helix* list_entry(const helix_list& list, std::size_t index);

}  // namespace quilon
