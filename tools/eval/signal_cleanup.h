// Temporary files that a run must not leave behind when it is ended from outside: while a
// `signal_cleanup` lives, SIGTERM, SIGINT and SIGHUP first remove the files it was given
// (files first, their directory last), then end the process by the same signal. A signal
// ignored when the run began (as under nohup) stays ignored.
#pragma once

#include <signal.h>

#include <array>
#include <string>
#include <vector>

namespace quilon::tools {

inline constexpr std::array<int, 3> cleanup_signals = {SIGTERM, SIGINT, SIGHUP};

struct signal_cleanup {
    std::vector<std::string> paths;
    std::array<struct sigaction, cleanup_signals.size()> previous{};

    // One at a time: the handlers reach the paths through one process-wide pointer.
    explicit signal_cleanup(std::vector<std::string> paths_to_remove);
    ~signal_cleanup();
    signal_cleanup(const signal_cleanup&) = delete;
    signal_cleanup& operator=(const signal_cleanup&) = delete;
};

}  // namespace quilon::tools
