// Which inside-to-outside candidate lies on the same stretch as which outside-to-inside
// one, and which orientation of such a pair scores clearly better.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quilon.h"

namespace quilon {

// Score differences above which one orientation is marked as preferred (" +") and as
// strongly preferred ("++").
inline constexpr std::int32_t preference_diff = 80;
inline constexpr std::int32_t strong_preference_diff = 200;

// Entry `index` (1-based) of a list, or nullptr when the list has no such entry.
const helix* list_entry(const helix_list& list, std::size_t index);

}  // namespace quilon
