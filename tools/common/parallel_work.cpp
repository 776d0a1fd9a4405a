#include "common/parallel_work.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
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
        for (std::size_t k = next++; k < count; k = next++) work(k);
    };
    const unsigned wanted = std::max(threads, 1u);
    std::vector<std::thread> pool;
    std::string refusal;
    try {
        pool.reserve(wanted - 1);
        for (unsigned t = 1; t < wanted; ++t) pool.emplace_back(worker);
    } catch (const std::system_error& refused) {
        refusal = refused.code().message();
    } catch (const std::bad_alloc&) {
        refusal = "out of memory";
    }
    // The threads that did start must end before the pool goes: a joinable thread
    // destroyed ends the process. They take no new call once the refusal is known.
    if (!refusal.empty()) next = count;
    else worker();
    for (auto& t : pool) t.join();
    if (!refusal.empty())
        throw thread_start_failure{"cannot start " + std::to_string(wanted) + " threads (" + refusal +
                                   "; try fewer with --threads)"};
}

}  // namespace quilon::tools
