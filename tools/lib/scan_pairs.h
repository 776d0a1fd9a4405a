// The correspondence of the two candidate lists, as pairs: each inside-to-outside
// candidate with the outside-to-inside candidate on the same stretch of the sequence,
// and the preference marks of the report's table.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "prediction/helix.h"

namespace quilon::tools {

struct correspondence_pair {
    std::size_t io_index = 0;  // 1-based entry of io_helices; 0 when this side is empty
    std::size_t oi_index = 0;  // 1-based entry of oi_helices; 0 when this side is empty
    std::string_view io_mark;  // "++", "+" or "" (empty too when the side is empty)
    std::string_view oi_mark;
};

// Rows from the N- to the C-terminus; every candidate of both lists in exactly one row.
std::vector<correspondence_pair> correspondence_pairs(const helix_candidates& candidates);

}  // namespace quilon::tools
