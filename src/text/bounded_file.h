// Reading a whole file whose size the caller bounds, so that a device or a pipe without
// end (/dev/zero, a FIFO) is refused before it fills the memory.
#pragma once

#include <cstddef>
#include <string>

namespace quilon {

enum class bounded_read_status { read, unopened, unreadable, too_large };

struct bounded_file_read {
    std::string text;  // the whole file when read; empty otherwise
    bounded_read_status status = bounded_read_status::read;
};

// Every byte of the file at `path` when it holds at most `most_bytes`; reading stops at the
// first byte beyond them.
bounded_file_read read_bounded_file(const std::string& path, std::size_t most_bytes);

}  // namespace quilon
