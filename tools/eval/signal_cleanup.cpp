#include "eval/signal_cleanup.h"

#include <unistd.h>

#include <atomic>

namespace quilon::tools {
namespace {

// A signal handler reaches data only through a global. It points at the paths of the one
// living signal_cleanup, which are not changed while it is set.
std::atomic<const std::vector<std::string>*> paths_to_remove_on_signal{nullptr};

// unlink, rmdir, signal and raise are safe in a handler; the paths are only read.
void remove_and_end(int signal_number) {
    if (const std::vector<std::string>* paths = paths_to_remove_on_signal.load()) {
        for (const std::string& path : *paths)
            if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

}  // namespace

signal_cleanup::signal_cleanup(std::vector<std::string> paths_to_remove) : paths(std::move(paths_to_remove)) {
    paths_to_remove_on_signal.store(&paths);
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    for (int s : cleanup_signals) sigaddset(&action.sa_mask, s);  // one removal at a time
    for (std::size_t k = 0; k < cleanup_signals.size(); ++k) {
        ::sigaction(cleanup_signals[k], nullptr, &previous[k]);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (previous[k].sa_handler != SIG_IGN) ::sigaction(cleanup_signals[k], &action, nullptr);
    }
}

signal_cleanup::~signal_cleanup() {
    for (std::size_t k = 0; k < cleanup_signals.size(); ++k) ::sigaction(cleanup_signals[k], &previous[k], nullptr);
    paths_to_remove_on_signal.store(nullptr);
}

}  // namespace quilon::tools
