// Text escaping for the machine-readable outputs: JSON strings and XML character data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quilon::tools {

// Length of the valid UTF-8 sequence that starts at text[i] (1 for an ASCII byte), 0 when
// the bytes there are not valid UTF-8.
std::size_t utf8_length(std::string_view text, std::size_t i);

// A JSON string with its quotes. Valid UTF-8 passes through; any other byte of 128 or
// more is written as \u00XX (read as Latin-1), so the result is always valid JSON.
std::string json_string(std::string_view text);

// Text for XML character data and attribute values: the five special characters as
// entities; control characters that XML cannot hold and bytes that are not valid UTF-8
// become '?'.
std::string xml_text(std::string_view text);

}  // namespace quilon::tools
