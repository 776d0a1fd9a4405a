// Names unique within a run: a name given again gets "-2", "-3", ... before its
// extension, the first number whose name is not taken yet (by a name given or made).
// Each stem remembers the number to try next, so n repeats of one name cost about n
// lookups, not n * n / 2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quilon::tools {

struct unique_names {
    std::unordered_set<std::string> used;
    std::unordered_map<std::string, std::int64_t> next_number;  // by stem
};

// stem + extension when that is still free, else stem + "-N" + extension.
std::string unique_name(unique_names& names, const std::string& stem, std::string_view extension);

}  // namespace quilon::tools
