// Text from a file quoted in a message: a short prefix only, so that a message about a
// line of any length stays a line (and costs no copy of it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quilon {

inline constexpr std::size_t longest_excerpt = 40;

// The text itself when it has at most longest_excerpt bytes; otherwise its first ones
// (never ending inside a UTF-8 character) and "...".
inline std::string text_excerpt(std::string_view text) {
    if (text.size() <= longest_excerpt) return std::string(text);
    std::size_t cut = longest_excerpt;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

}  // namespace quilon
