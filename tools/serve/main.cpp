// quilon-serve: a web page and a JSON API for predictions on this machine.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "http_server.h"
#include "predictions.h"
#include "quilon.h"
#include "common/command_line.h"
#include "common/output_stream.h"
#include "common/parallel_work.h"
#include "serve_options.h"

namespace {

constexpr std::string_view program = "quilon-serve";

void say(int fd, const std::string& text) { quilon::tools::write_all(fd, std::string(program) + ": " + text + "\n"); }

// Ctrl-C and kill are waited for by the main thread alone: blocked before any thread
// starts, every thread inherits the mask.
sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

std::string output_failure(int system_error) {
    return std::string("cannot write standard output: ") + std::strerror(system_error);
}

// A standard descriptor left closed would be taken by the next one opened, the listening
// socket or a client's, and the announcement or an error line would be sent there.
// Standard input and standard error, when closed, are opened on /dev/null. Standard output
// must be open: it tells whoever started the server where it listens (the port, with -p 0).
// The error, empty when the server may go on.
std::string claim_standard_descriptors() {
    if (is_closed(1)) return output_failure(EBADF);
    for (const int fd : {0, 2}) {
        if (!is_closed(fd)) continue;
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0) return std::string("cannot open /dev/null: ") + std::strerror(errno);
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    quilon::set_invocation_name(std::string(program));
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    quilon::serve::serve_option_parse parsed = quilon::serve::parse_serve_options(args);
    if (!parsed.error.empty()) {
        say(2, parsed.error);
        quilon::tools::write_all(2, quilon::tools::try_help_line(program));
        return 2;
    }
    quilon::serve::serve_options& options = parsed.options;
    if (options.help) return quilon::tools::write_all(1, quilon::serve::serve_usage(program)) ? 0 : 1;
    if (options.version) return quilon::tools::write_all(1, quilon::tools::version_line(program)) ? 0 : 1;
    if (options.threads == 0) options.threads = std::min(quilon::tools::thread_count(0), quilon::serve::default_most_threads);
    if (const std::string unclaimed = claim_standard_descriptors(); !unclaimed.empty()) {
        say(2, unclaimed);
        return 1;
    }
    // As quilon-scan: a file named that is not there is a wrong command line.
    if (const std::string missing = quilon::serve::missing_named_model_file(options); !missing.empty()) {
        say(2, missing);
        return 2;
    }

    quilon::serve::serve_models models;
    std::string error;
    if (!quilon::serve::load_serve_models(options, models, error)) {
        say(2, error);
        return 1;
    }
    if (!models.signal_error.empty()) say(2, "signal peptides are not offered: " + models.signal_error);

    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    quilon::serve::running_server server;
    if (!quilon::serve::start_server(options, models, server, error)) {
        say(2, error);
        return 1;
    }
    if (!quilon::tools::write_all(1, "quilon-serve: open " + quilon::serve::server_url(server.address, server.port) +
                                         " in a web browser (Ctrl-C stops the server)\n")) {
        const int system_error = errno;
        quilon::serve::stop_server(server);
        say(2, output_failure(system_error));
        return 1;
    }
    int received = 0;
    sigwait(&signals, &received);
    quilon::serve::stop_server(server);
    return 0;
}
