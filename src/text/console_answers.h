// Answers typed at the console: a line as typed, or a decimal integer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text_file.h"

namespace quilon {

// Read from con.input.
std::string read_answer_line(console& con);
std::int32_t read_answer_int(console& con);

// Writes the prompt to con.output with no line end, hands it to the system so that it shows
// before the answer is typed, then reads the answer.
std::string prompt_line(console& con, std::string_view prompt);
std::int32_t prompt_int(console& con, std::string_view prompt);

}  // namespace quilon
