// Reading lines and characters from a handle. The end of the data counts as met once an
// operation has looked beyond the last byte; after that only one skip_line is allowed, and
// only when the data did not end with a line end.
#pragma once

#include <string>

#include "text/text_file.h"

namespace quilon {

bool at_line_end(text_file& f);
bool at_file_end(text_file& f);
char read_char(text_file& f);
std::string read_line(text_file& f, std::size_t capacity = text_capacity);
void skip_line(text_file& f);

}  // namespace quilon
