/*
 * Gives the tests one way to run the sequence readers over bytes held in memory. The bytes go into
 * a temporary file or through a pipe, a console is opened to match, and a callback gets that
 * console and the name to read. The callbacks store their result in a local variable of the
 * caller, which works because they run before with_source returns.
 */
#include "sequence/sequence_source.h"

#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "text/text_file.h"
#include "support/run_binary.h"

namespace quilon::test {
namespace {

// Runs `use` with a console whose standard input is a pipe fed with the bytes. What the
// reader leaves unread is drained, so the feeding thread always finishes.
void with_piped_console(const std::string& bytes, const std::function<void(console&)>& use) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    // A pipe holds only a limited number of bytes, so writing a large input from the reading
    // thread would block for good. Closing the write end afterwards is what gives the reader its
    // end of input.
    std::thread feeder([&bytes, fd = fds[1]] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    console con;
    open_console(con, fds[0], 1, 2);
    use(con);
    char sink[65536];
    while (::read(fds[0], sink, sizeof sink) > 0) {
    }
    feeder.join();
    ::close(fds[0]);
}

void with_source(const std::string& bytes, source_kind kind,
                 const std::function<void(console&, const std::string&)>& use) {
    if (kind == source_kind::standard_input) {
        with_piped_console(bytes, [&use](console& con) { use(con, ""); });
        return;
    }
    // The directory lives until the callback has returned, and its destructor then removes the
    // file.
    temp_dir dir;
    const std::string name = (dir.path / "seq").string();
    write_file(name, bytes);
    console con;
    open_console(con);
    use(con, name);
}

}  // namespace

const char* source_name(source_kind kind) {
    return kind == source_kind::named_file ? "named file" : "standard input";
}

sequence_read read_bytes(const std::string& bytes, source_kind kind, std::int64_t max_length) {
    sequence_read read;
    with_source(bytes, kind, [&](console& con, const std::string& name) {
        read = read_sequence_file(con, name, max_length);
    });
    return read;
}

int load_bytes(const std::string& bytes, source_kind kind, seq_buffer& sequence) {
    // The load tests expect 0 or 1, so -1 cannot pass for a real result.
    int result = -1;
    with_source(bytes, kind, [&](console& con, const std::string& name) {
        result = load_sequence(con, name, sequence);
    });
    return result;
}

std::string fixture_path(const std::string& name) { return std::string(QUILON_FIXTURES) + "/sequence/" + name; }

std::string fixture_bytes(const std::string& name) { return read_file(fixture_path(name)); }

}  // namespace quilon::test
