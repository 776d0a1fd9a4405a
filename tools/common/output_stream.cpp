/*
 * Starts a tool and writes its output to descriptors. Output passes through open_output,
 * write_output and close_output in that order, sharing one output_stream: owned decides whether
 * the descriptor gets closed, and failed stops later writes and makes the close report failure.
 */
#include "common/output_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quilon.h"

namespace quilon::tools {

int run_tool(int argc, char** argv, std::string_view program, tool_main main_function) {
    set_invocation_name(program);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return main_function(args, program, {});
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // A write may take only part of the data, so the loop goes on with the rest; one
        // interrupted by a signal is repeated.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool open_output(output_stream& stream, const std::string& name, int standard_fd, std::string& error) {
    if (name.empty() || name == "-") {
        stream.fd = standard_fd;
        return true;
    }
    stream.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    stream.owned = stream.fd >= 0;
    if (stream.fd < 0) error = "cannot create " + name + ": " + std::strerror(errno);
    return stream.fd >= 0;
}

bool write_output(output_stream& stream, std::string_view text, std::string& error) {
    if (stream.failed) return false;
    if (write_all(stream.fd, text)) return true;
    error = std::string("write error: ") + std::strerror(errno);
    stream.failed = true;
    return false;
}

bool close_output(output_stream& stream, std::string& error) {
    if (!stream.owned) return !stream.failed;
    // Cleared before closing, so a second call does not close the descriptor number again.
    stream.owned = false;
    // After a failed write the error text already holds the first reason and is kept.
    if (::close(stream.fd) != 0 && !stream.failed) {
        error = std::string("write error: ") + std::strerror(errno);
        stream.failed = true;
    }
    return !stream.failed;
}

bool write_whole_output(const std::string& name, int standard_fd, std::string_view text, std::string& error) {
    output_stream stream;
    if (!open_output(stream, name, standard_fd, error)) return false;
    const bool written = write_output(stream, text, error);
    // The close stands first so that it runs even when the write failed.
    return close_output(stream, error) && written;
}

}  // namespace quilon::tools
