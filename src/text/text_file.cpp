// Opening and closing handles; the empty name and "-" stand for the standard streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "text/fatal_stop.h"
#include "text/text_file.h"
#include "text/text_output.h"

namespace quilon {
namespace {

// Connects a text_file to a byte_stream: one of the console's three, which the handle merely
// points at, or a new one that it owns. The open functions settle the name and any failure before
// they bind, so a failed open stops the run with the handle unchanged. Reading and writing then go
// through f.stream alone, whichever kind it is, until close_file hands over pending text, closes
// an owned descriptor and drops the stream.
std::string file_label(std::string_view name) { return "file `" + std::string(name) + "'"; }

void bind_standard(text_file& f, byte_stream& stream, const char* label, file_mode mode) {
    f.label = label;
    f.mode = mode;
    f.own_stream.reset();
    f.stream = &stream;
}

void bind_owned(text_file& f, std::string_view name, int fd, file_mode mode) {
    f.label = file_label(name);
    f.mode = mode;
    // The stream lives on the heap, so f.stream stays valid even when the text_file is moved.
    f.own_stream = std::make_unique<byte_stream>();
    f.own_stream->fd = fd;
    f.own_stream->owns_fd = true;
    f.stream = f.own_stream.get();
}

// A name holding a NUL byte cannot reach the system whole; it names no file.
bool passable_name(std::string_view name) { return name.find('\0') == std::string_view::npos; }

}  // namespace

bool names_standard_stream(std::string_view name) { return name.empty() || name == "-"; }

// The handles point into con itself, so con must stay at its address while they are in use.
// Replacing the streams first drops bytes and end flags of an earlier binding.
void open_console(console& con, int input_fd, int output_fd, int error_fd) {
    con.input_stream = byte_stream{};
    con.output_stream = byte_stream{};
    con.error_stream = byte_stream{};
    con.input_stream.fd = input_fd;
    con.output_stream.fd = output_fd;
    con.error_stream.fd = error_fd;
    bind_standard(con.input, con.input_stream, "Input", file_mode::reading);
    bind_standard(con.output, con.output_stream, "Output", file_mode::writing);
    bind_standard(con.error, con.error_stream, "StdErr", file_mode::writing);
}

void open_read(console& con, text_file& f, std::string_view name) {
    if (names_standard_stream(name)) return bind_standard(f, con.input_stream, "Input", file_mode::reading);
    const std::string label = file_label(name);
    if (!passable_name(name)) fatal_stop(error_open_read, label, ENOENT);
    const int fd = ::open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fatal_stop(error_open_read, label, errno);
    struct stat info {};
    // Opening a directory for reading succeeds and only a later read would fail; checking here
    // reports it as a failed open.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        fatal_stop(error_open_read, label, EISDIR);
    }
    bind_owned(f, name, fd, file_mode::reading);
}

void open_read_bytes(text_file& f, std::string_view name, std::vector<char> bytes) {
    bind_owned(f, name, -1, file_mode::reading);
    byte_stream& s = *f.stream;
    s.owns_fd = false;
    // The length and last byte are taken before the bytes are moved away below. "ab\n" gives a
    // read_len of 3 and last_byte_was_lf true, as one read of the whole file would.
    s.read_len = bytes.size();
    s.any_byte_read = !bytes.empty();
    s.last_byte_was_lf = !bytes.empty() && bytes.back() == '\n';
    s.source_exhausted = true;  // the bytes are all there is
    s.read_buffer = std::move(bytes);
}

void open_write(console& con, text_file& f, std::string_view name) {
    if (names_standard_stream(name)) return bind_standard(f, con.output_stream, "Output", file_mode::writing);
    const std::string label = file_label(name);
    if (!passable_name(name)) fatal_stop(error_open_write, label, ENOENT);
    // An existing file is emptied at this point, so whether the name reaches a file still in use
    // has to be settled before the call.
    const int fd = ::open(std::string(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fatal_stop(error_open_write, label, errno);
    bind_owned(f, name, fd, file_mode::writing);
}

void open_memory_write(text_file& f, std::string_view label) {
    f.label = std::string(label);
    f.mode = file_mode::writing;
    f.own_stream = std::make_unique<byte_stream>();
    f.own_stream->held_in_memory = true;
    f.stream = f.own_stream.get();
}

void close_file(text_file& f) {
    if (f.mode == file_mode::closed) return;
    if (f.mode == file_mode::writing) end_statement(f);
    // A write error that the system delayed can first show at close, so for a written file a
    // failing close counts as a failed write.
    if (f.own_stream && f.own_stream->owns_fd && ::close(f.own_stream->fd) != 0 && f.mode == file_mode::writing)
        fatal_stop(error_writing, f.label, errno);
    f.mode = file_mode::closed;
    f.stream = nullptr;
    f.own_stream.reset();
}

}  // namespace quilon
