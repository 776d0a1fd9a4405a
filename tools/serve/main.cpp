// quilon-serve: a web page and a JSON API for predictions on this machine.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    quilon::set_invocation_name(std::string(program));
    // Leaves out the program's name. With argc 0 there is none to skip, and the range is empty
    // instead of starting past its end.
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
    // 0 means that the number is chosen here, with a cap; a number the user gave is not capped at
    // this point.
    if (options.threads == 0) options.threads = std::min(quilon::tools::thread_count(0), quilon::serve::default_most_threads);

    quilon::serve::serve_models models;
    std::string error;
    if (!quilon::serve::load_serve_models(options, models, error)) {
        say(2, error);
        return 1;
    }
    // Only a notice: the server starts without signal peptides.
    if (!models.signal_error.empty()) say(2, "signal peptides are not offered: " + models.signal_error);

    const sigset_t signals = stop_signals();
    // Has to come before start_server(): in a thread that left these signals unblocked, their
    // default action would end the process before sigwait() saw them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection that the client has closed would otherwise end the whole process;
    // now the write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);
    // Declared after the models, so it is destroyed, and thereby stopped, before the models its
    // handlers read.
    quilon::serve::running_server server;
    if (!quilon::serve::start_server(options, models, server, error)) {
        say(2, error);
        return 1;
    }
    quilon::tools::write_all(1, "quilon-serve: open " + quilon::serve::server_url(server.address, server.port) +
                                    " in a web browser (Ctrl-C stops the server)\n");
    int received = 0;
    sigwait(&signals, &received);
    quilon::serve::stop_server(server);
    return 0;
}
