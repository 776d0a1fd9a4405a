/*
 * Counts usable cores and spreads indexed work over threads that draw from one shared counter.
 */
#include "common/parallel_work.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quilon::tools {

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask can allow fewer cores than the machine has.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

int thread_count(int requested) { return requested > 0 ? requested : available_cores(); }

void run_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // Each fetch-and-increment hands out an index once, so slow items do not hold up other
        // threads.
        for (std::size_t k = next++; k < count; k = next++) work(k);
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker too.
    for (unsigned t = 1; t < std::max(threads, 1u); ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
}

}  // namespace quilon::tools
