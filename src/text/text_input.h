// Reading lines and characters from a handle. The end of the data counts as met once an
// operation has looked beyond the last byte; after that only one skip_line is allowed, and
// only when the data did not end with a line end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/text_file.h"

namespace quilon {

bool at_line_end(text_file& f);
bool at_file_end(text_file& f);
char read_char(text_file& f);
std::string read_line(text_file& f, std::size_t capacity = text_capacity);
void skip_line(text_file& f);

// Going back in the data: mark_place notes where the next read starts, return_to_mark
// goes back there as if nothing had been read since, drop_mark forgets the place. The
// bytes from the mark on are held in memory, so that standard input loses nothing that was
// read ahead, except the rest of a line that skip_line passed over: that is not held (it
// bounds what a line costs), and going back finds the line without it.
// Reads past `bytes` when the data at the read position begins with them; true when it did.
bool take_if_next(text_file& f, std::string_view bytes);

// The data from the read position to its end, at most `limit` bytes: more stops the run
// with the read error "File too large".
std::vector<char> read_to_end(text_file& f, std::size_t limit);

void mark_place(text_file& f);
void return_to_mark(text_file& f);
void drop_mark(text_file& f);

}  // namespace quilon
