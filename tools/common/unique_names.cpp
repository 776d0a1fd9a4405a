/*
 * Makes names distinct by recording each one handed out and numbering repeats per stem.
 */
#include "common/unique_names.h"

namespace quilon::tools {

std::string unique_name(unique_names& names, const std::string& stem, std::string_view extension) {
    std::string name = stem + std::string(extension);
    if (names.used.insert(name).second) return name;
    // The 2 is stored only at a stem's first clash; the reference lets number++ carry over to
    // later calls.
    std::int64_t& number = names.next_number.try_emplace(stem, 2).first->second;
    do {
        name = stem + "-" + std::to_string(number++) + std::string(extension);
    } while (!names.used.insert(name).second);
    return name;
}

}  // namespace quilon::tools
