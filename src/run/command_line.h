// The command line: all arguments joined with blanks, searched for each option name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/run_settings.h"

namespace quilon {

// 1-based position of the first occurrence of pattern in text; 0 when there is none or
// the text is empty.
std::size_t text_pos(std::string_view text, std::string_view pattern);

std::string joined_command_line(int argc, const char* const* argv);
std::string option_text_value(std::string_view command_line, std::string_view name);
std::int32_t option_int_value(std::string_view command_line, std::string_view name);
void scan_command_line(std::string_view command_line, run_settings& settings);

}  // namespace quilon
