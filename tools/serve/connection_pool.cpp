/*
 * Shares connections out to worker threads and refuses those beyond its capacity. enqueue puts an
 * answer in the waiting queue, in the refusal queue or, when both are full, refuses it on the
 * calling thread; work and refuse_work empty the queues. The same function object serves both
 * outcomes, since refuse sets a thread-local value that refusal_wait returns while the answer
 * runs. mutex_ guards the queues, busy_ and closing_, and is not held during an answer.
 */
#include "connection_pool.h"

namespace quilon::serve {
namespace {

// Refusals that wait for their request on the refusing thread; beyond them a connection
// is answered at once on the accepting thread, which must not wait for any client.
constexpr std::size_t most_refusals = 64;
constexpr std::chrono::milliseconds refusal_patience{200};

thread_local std::optional<std::chrono::milliseconds> refusing;

// Runs the answer of a connection with the refusal set: the server then only writes its
// 503 and closes.
void refuse(const std::function<void()>& answer, std::chrono::milliseconds wait) {
    refusing = wait;
    answer();
    refusing.reset();
}

}  // namespace

std::optional<std::chrono::milliseconds> refusal_wait() { return refusing; }

connection_pool::connection_pool(int threads, std::size_t most_waiting)
    : threads_total_(static_cast<std::size_t>(std::max(1, threads))), most_waiting_(most_waiting) {
    for (std::size_t k = 0; k < threads_total_; ++k) threads_.emplace_back([this] { work(); });
    refuser_ = std::thread([this] { refuse_work(); });
}

connection_pool::~connection_pool() {
    // Once shutdown has joined the refuser it is no longer joinable, so an explicit shutdown is
    // not repeated here.
    if (refuser_.joinable()) shutdown();
}

void connection_pool::enqueue(std::function<void()> answer) {
    {
        const std::lock_guard lock(mutex_);
        // With 4 threads and 8 waiting places, the twelfth connection is still taken and the
        // thirteenth is not.
        if (!closing_ && busy_ + waiting_.size() < threads_total_ + most_waiting_) {
            waiting_.push_back(std::move(answer));
            ready_.notify_one();
            return;
        }
        if (!closing_ && refusals_.size() < most_refusals) {
            refusals_.push_back(std::move(answer));
            refusal_ready_.notify_one();
            return;
        }
    }
    refuse(answer, std::chrono::milliseconds(0));
}

void connection_pool::shutdown() {
    std::deque<std::function<void()>> left;
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        // Workers then find the queue empty and end after their current answer, while the
        // connections taken out are refused below.
        left.swap(waiting_);
    }
    ready_.notify_all();
    refusal_ready_.notify_all();
    for (const auto& answer : left) refuse(answer, refusal_patience);
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    refuser_.join();
}

void connection_pool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        std::function<void()> answer = std::move(waiting_.front());
        waiting_.pop_front();
        ++busy_;
        lock.unlock();
        answer();
        lock.lock();
        --busy_;
    }
}

void connection_pool::refuse_work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        refusal_ready_.wait(lock, [this] { return closing_ || !refusals_.empty(); });
        // Tests the queue and not closing_, so that refusals already queued are still answered
        // before the thread ends.
        if (refusals_.empty()) return;
        std::function<void()> answer = std::move(refusals_.front());
        refusals_.pop_front();
        lock.unlock();
        refuse(answer, refusal_patience);
        lock.lock();
    }
}

}  // namespace quilon::serve
