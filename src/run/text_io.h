// The text-file layer: every byte the program reads or writes passes through here.
// Lines end with LF alone, CR is an ordinary byte, nothing is converted between
// character sets. Output is handed to the system at the end of every write statement
// (write_line_end or end_statement), so a prompt is visible before its answer is read.
// A failed file operation ends the run through fatal_stop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quilon {

inline constexpr std::size_t text_capacity = 255;

// Keeps the first `capacity` bytes of a value, as every text field of fixed capacity does.
std::string cut_text(std::string_view value, std::size_t capacity = text_capacity);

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
    std::string pending_output;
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

// Output. A width of 0 writes the item with no blanks added; a text longer than its
// width is cut, an integer never is.
void write_text(text_file& f, std::string_view text, int width = 0);
void write_char(text_file& f, char c, int width = 0);
void write_int(text_file& f, std::int64_t value, int width = 0);
void write_line_end(text_file& f);  // writes LF and ends the write statement
void end_statement(text_file& f);   // hands what is pending to the system

// Input.
bool at_line_end(text_file& f);
bool at_file_end(text_file& f);
char read_char(text_file& f);
std::string read_line(text_file& f, std::size_t capacity = text_capacity);
void skip_line(text_file& f);

// Console answers, read from con.input.
std::string read_answer_line(console& con);
std::int32_t read_answer_int(console& con);
// Writes the prompt to con.output with no line end, hands it to the system so that it shows
// before the answer is typed, then reads the answer.
std::string prompt_line(console& con, std::string_view prompt);
std::int32_t prompt_int(console& con, std::string_view prompt);

// Files. An empty name or "-" is standard input for reading, standard output for writing.
void open_read(console& con, text_file& f, std::string_view name);
void open_write(console& con, text_file& f, std::string_view name);
void close_file(text_file& f);

// Number texts with the C library's atoi/atof rules in the "C" locale, whatever the
// user's locale is.
std::int32_t text_to_int(std::string_view text);
double text_to_real(std::string_view text);

}  // namespace quilon
