// Cores and threads: how many cores the tools count, and work spread over threads.
#pragma once

#include <cstddef>
#include <functional>

namespace quilon::tools {

// Number of cores this process may run on (at least 1).
int available_cores();

// Threads for a requested count: the count itself, or for 0 one per core this process may
// run on (at least 1).
int thread_count(int requested);

// Calls work(k) for every k below count, spread over `threads` threads (the caller's one
// among them). The calls must not depend on each other.
void run_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

}  // namespace quilon::tools
