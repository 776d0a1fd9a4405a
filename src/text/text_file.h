// Text-file handles of the text layer: every byte the program reads or writes passes
// through one. Lines end with LF alone, CR is an ordinary byte, nothing is converted
// between character sets. A failed file operation ends the run through fatal_stop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quilon {

inline constexpr std::size_t text_capacity = 255;

// Keeps the first `capacity` bytes of a value, as every text field of fixed capacity does.
inline std::string cut_text(std::string_view value, std::size_t capacity = text_capacity) {
    return std::string(value.substr(0, capacity));
}

enum class file_mode { closed, reading, writing };

// The operating-system side of a handle: a descriptor with its read or write buffer.
// The standard streams own one each for the whole run; a file opened by name owns its own.
struct byte_stream {
    int fd = -1;
    bool owns_fd = false;
    std::vector<char> read_buffer;
    std::size_t read_pos = 0;
    std::size_t read_len = 0;
    bool source_exhausted = false;  // the system reported the end of the data
    bool end_met = false;           // an operation looked beyond the last byte
    bool last_byte_was_lf = false;  // of the bytes taken from the system so far
    bool any_byte_read = false;
    bool final_skip_used = false;   // the one skip_line allowed after an unfinished last line
    bool held_in_memory = false;    // written text stays in pending_output, for the caller to take
    std::string pending_output;
    // A place to return to (see mark_place) in read_buffer, which keeps the bytes from it on.
    bool marked = false;
    std::size_t mark_pos = 0;
    bool mark_end_met = false;
    bool mark_final_skip_used = false;
};

struct text_file {
    std::string label;  // "Input", "Output", "StdErr", or "file `name'"
    file_mode mode = file_mode::closed;
    byte_stream* stream = nullptr;           // points at own_stream or at a standard stream
    std::unique_ptr<byte_stream> own_stream;
};

// The three standard handles, open for the whole run.
struct console {
    byte_stream input_stream;
    byte_stream output_stream;
    byte_stream error_stream;
    text_file input;
    text_file output;
    text_file error;
};

// Binds the three standard handles to descriptors 0, 1 and 2 (tests may pass others).
void open_console(console& con, int input_fd = 0, int output_fd = 1, int error_fd = 2);

// An empty name or "-" is standard input for reading, standard output for writing.
bool names_standard_stream(std::string_view name);
void open_read(console& con, text_file& f, std::string_view name);
// A handle for reading over bytes held in memory, read as the file `name` would be.
void open_read_bytes(text_file& f, std::string_view name, std::vector<char> bytes);
void open_write(console& con, text_file& f, std::string_view name);
void close_file(text_file& f);

// A handle for writing whose text is kept in memory (its stream's pending_output) instead
// of reaching a descriptor, so that a front end can take a report without any file.
void open_memory_write(text_file& f, std::string_view label);

}  // namespace quilon
