// The threads that answer connections, and the connections that may wait for them. A
// connection beyond both is answered 503, so that neither threads nor waiting
// connections grow with the load.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quilon::serve {

class connection_pool final : public httplib::TaskQueue {
public:
    connection_pool(int threads, std::size_t most_waiting);
    ~connection_pool() override;

    void enqueue(std::function<void()> answer) override;
    // Answers the waiting connections 503 and joins the threads once their connections are done.
    void shutdown() override;

private:
    void work();
    void refuse_work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable refusal_ready_;
    std::deque<std::function<void()>> waiting_;
    std::deque<std::function<void()>> refusals_;  // answered 503 by a thread of their own
    std::size_t threads_total_;
    std::size_t busy_ = 0;
    std::size_t most_waiting_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
    std::thread refuser_;
};

// Set while the calling thread answers a connection that the pool had no room for: how
// long it may wait for the client's request before it answers 503.
std::optional<std::chrono::milliseconds> refusal_wait();

}  // namespace quilon::serve
