// The bytes of one sequence input: a file or standard input, plain or
// gzip-compressed (told apart by their first bytes; gzip members one after another read
// as one stream). Other compressions are named and refused.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quilon::tools {

struct inflate_ender {
    void operator()(z_stream* stream) const;
};

struct byte_source {
    std::string name;  // the file name as given, or "standard input", for messages
    int fd = -1;
    bool gzip = false;
    std::int64_t file_size = -1;  // a regular uncompressed file's size, else -1
    std::int64_t file_bytes_read = 0;  // bytes taken from the file (compressed ones for gzip)
    std::vector<unsigned char> pending;  // bytes read from the file and not yet used
    std::size_t pending_pos = 0;
    bool file_ended = false;
    std::unique_ptr<z_stream, inflate_ender> inflater;
    bool ended = false;
    std::string error;  // set, with the file's name, when the data cannot be read
    std::string stop;   // set when what follows the data read is refused (the data read is whole)

    byte_source() = default;
    byte_source(const byte_source&) = delete;
    byte_source& operator=(const byte_source&) = delete;
    ~byte_source();
};

// Opens a file ("-": standard input, read through a duplicate of in_fd) and looks at its
// first bytes. False, with the message in `error`, when it cannot be opened or read or is
// compressed in a way that is not read.
bool open_byte_source(byte_source& source, const std::string& file_name, int in_fd, std::string& error);

// Up to `room` bytes of the (uncompressed) data; 0 at its end, after a failure, which
// sets `error`, or where data that is not gzip follows the gzip data, which sets `stop`.
std::size_t read_source(byte_source& source, char* out, std::size_t room);

// The name of the compression whose stream begins at `bytes` ("gzip", "bzip2", "xz",
// "zstd", "lz4"), or empty. `bytes` may be cut short by the end of the data available.
std::string_view compression_at(std::string_view bytes);

// The first position in `data` where a compressed stream begins, or npos. A mark that may
// still be completed by bytes after `data` is not seen unless `complete` says no bytes follow.
std::size_t find_compressed_data(std::string_view data, bool complete);

// The longest mark compression_at needs to see.
inline constexpr std::size_t longest_compression_mark = 10;

}  // namespace quilon::tools
