// Cores and threads: how many cores the tools count, and work spread over threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quilon::tools {

// Number of cores this process may run on (at least 1).
int available_cores();

// Threads for a requested count: the count itself, or for 0 one per core this process may
// run on (at least 1).
int thread_count(int requested);

// What run_parallel throws when the system refuses a thread, after the threads it did
// start have ended. The tools end on it with the message and status 1: the refusal can
// come deep inside a training's iterations, which would otherwise all have to carry it.
struct thread_start_failure {
    std::string message;  // "cannot start N threads (reason; try fewer with --threads)"
};

// Calls work(k) for every k below count, spread over `threads` threads (the caller's one
// among them). The calls must not depend on each other. Throws thread_start_failure when
// a thread cannot be started; the calls not yet begun are then not made.
void run_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

}  // namespace quilon::tools
