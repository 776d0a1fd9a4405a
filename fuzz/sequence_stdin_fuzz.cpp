// Sequence loading from standard input (the empty name and "-"): the input is what arrives
// on the pipe. The read must give exactly what the same bytes give as a named file.
#include <fcntl.h>
#include <unistd.h>

#include "harness.h"
#include "sequence_checks.h"
#include "sequence_reference.h"

namespace {

constexpr int wanted_pipe_size = 1 << 20;

struct filled_pipe {
    int read_fd = -1;
    std::size_t held = 0;  // the bytes of the content that fit; the rest is not sent
};

// A pipe holding as much of the content as fits without blocking, its writing end closed.
filled_pipe pipe_with(std::string_view content) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    ::fcntl(fds[1], F_SETPIPE_SZ, wanted_pipe_size);
    const int size = ::fcntl(fds[1], F_GETPIPE_SZ);
    if (size <= 0) std::abort();
    content = content.substr(0, static_cast<std::size_t>(size));
    const std::size_t held = content.size();
    while (!content.empty()) {
        const ssize_t n = ::write(fds[1], content.data(), content.size());
        if (n <= 0) std::abort();
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fds[1]);
    return {fds[0], held};
}

quilon::sequence_read read_through(int input_fd, int null_fd, std::string_view name) {
    quilon::console con;
    quilon::open_console(con, input_fd, null_fd, null_fd);
    const quilon::fuzz::in_process_stage stage;
    return quilon::read_sequence_file(con, name, quilon::max_seq_len);
}

bool same_read(const quilon::sequence_read& a, const quilon::sequence_read& b) {
    return a.status == b.status && a.residues == b.residues && a.format_code == b.format_code &&
           a.entry_title == b.entry_title && a.entries_seen == b.entries_seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quilon;
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const std::string_view stdin_name : {std::string_view(), std::string_view("-")}) {
        const filled_pipe input = pipe_with(std::string_view(reinterpret_cast<const char*>(data), size));
        const std::string_view content(reinterpret_cast<const char*>(data), input.held);
        if (quilon::fuzz::reference::is_utf16_text(content)) {  // a fatal stop by the rules
            ::close(input.read_fd);
            break;
        }
        const sequence_read from_stdin = read_through(input.read_fd, null_fd, stdin_name);
        ::close(input.read_fd);
        fuzz::check_sequence_read(from_stdin, fuzz::reference::without_byte_order_mark(content));
        const std::string name = fuzz::work_path("quilon.in");
        fuzz::write_work_file("quilon.in", content);
        const sequence_read from_file = read_through(null_fd, null_fd, name);
        fuzz::require(same_read(from_stdin, from_file), "standard input reads differently from a file");
    }
    ::close(null_fd);
    return 0;
}
