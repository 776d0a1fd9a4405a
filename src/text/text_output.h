// Writing items to a handle. Output is handed to the system at the end of every write
// statement (write_line_end or end_statement), so a prompt is visible before its answer
// is read.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text_file.h"

namespace quilon {

// A width of 0 writes the item with no blanks added; a text longer than its width is cut,
// an integer never is.
void write_text(text_file& f, std::string_view text, int width = 0);
void write_char(text_file& f, char c, int width = 0);
void write_int(text_file& f, std::int64_t value, int width = 0);
void write_line_end(text_file& f);  // writes LF and ends the write statement
void end_statement(text_file& f);   // hands what is pending to the system (a memory handle keeps it)

}  // namespace quilon
