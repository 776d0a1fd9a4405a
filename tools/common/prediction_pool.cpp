#include "common/prediction_pool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "quilon.h"
#include "common/output_stream.h"
#include "common/score_plot.h"

namespace quilon::tools {
namespace {

// A hidden name beside the plot, unique to this process (plot names are unique within a
// run, and no plot name starts with a dot).
std::string temporary_plot_name(const std::string& path) {
    const std::filesystem::path final_path(path);
    const std::string name = "." + final_path.filename().string() + "." + std::to_string(::getpid()) + ".part";
    return (final_path.parent_path() / name).string();
}

// The plot goes to a temporary name and is renamed into place only when complete: a full
// disk leaves no empty or cut plot behind, and a symbolic link at the plot's name is
// replaced, never followed. O_EXCL does not follow a link planted at the temporary name.
std::string write_plot(const std::string& path, const std::string& svg) {
    const std::string temporary = temporary_plot_name(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return "cannot create " + temporary + ": " + std::strerror(errno);
    const bool written = write_all(fd, svg);
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    const int close_errno = errno;
    if (written && closed && ::rename(temporary.c_str(), path.c_str()) == 0) return {};
    const int failure = !written ? write_errno : !closed ? close_errno : errno;
    ::unlink(temporary.c_str());
    return "cannot write " + path + ": " + std::strerror(failure);
}

// The next unclaimed job of the oldest open batch; the caller holds the lock.
prediction_job* claim_job(batch_pool& pool, std::shared_ptr<job_batch>& owner) {
    while (!pool.open.empty()) {
        owner = pool.open.front();
        if (owner->claimed < owner->jobs.size()) {
            prediction_job* job = &owner->jobs[owner->claimed++];
            if (owner->claimed == owner->jobs.size()) pool.open.pop_front();
            return job;
        }
        pool.open.pop_front();
    }
    return nullptr;
}

// Runs a claimed job without the lock and counts it done; the caller holds the lock.
void run_claimed(batch_pool& pool, std::unique_lock<std::mutex>& lock, prediction_job& job, job_batch& owner) {
    lock.unlock();
    run_prediction_job(*pool.context, job);
    lock.lock();
    if (++owner.finished == owner.jobs.size()) pool.batch_done.notify_all();
}

void worker_loop(batch_pool& pool) {
    std::unique_lock lock(pool.mutex);
    for (;;) {
        pool.work_ready.wait(lock, [&pool] { return pool.closing || !pool.open.empty(); });
        std::shared_ptr<job_batch> owner;
        prediction_job* job = claim_job(pool, owner);
        if (job != nullptr) run_claimed(pool, lock, *job, *owner);
        else if (pool.closing) return;
    }
}

}  // namespace

void run_prediction_job(const prediction_context& context, prediction_job& job) {
    signal_prediction predicted;
    if (context.signal != nullptr)
        predicted = predict_with_signal_peptide(*context.matrices, *context.signal, job.entry.residues,
                                                context.lengths.min_len, context.lengths.max_len);
    else
        predicted.prediction = predict_sequence(*context.matrices, job.entry.residues, context.lengths.min_len,
                                                context.lengths.max_len);
    const sequence_prediction& prediction = predicted.prediction;
    append_entry(job.output, context.format, job.entry, prediction, context.lengths,
                 context.signal != nullptr ? &predicted.signal : nullptr);
    if (!job.plot_path.empty()) {
        const std::int32_t signal_length = context.signal != nullptr ? predicted.signal.length() : 0;
        job.message = write_plot(job.plot_path, render_score_plot(prediction_plot(job.entry.id, prediction,
                                                                                   context.lengths.min_len,
                                                                                   signal_length)));
    }
    job.entry.residues = std::string();
}

void start_pool(batch_pool& pool, const prediction_context& context, int threads) {
    pool.context = &context;
    for (int k = 1; k < threads; ++k) pool.workers.emplace_back(worker_loop, std::ref(pool));
}

void submit_batch(batch_pool& pool, const std::shared_ptr<job_batch>& batch) {
    if (pool.workers.empty()) {
        for (prediction_job& job : batch->jobs) run_prediction_job(*pool.context, job);
        batch->claimed = batch->finished = batch->jobs.size();
        return;
    }
    {
        const std::lock_guard lock(pool.mutex);
        pool.open.push_back(batch);
    }
    pool.work_ready.notify_all();
}

bool batch_finished(batch_pool& pool, const job_batch& batch) {
    const std::lock_guard lock(pool.mutex);
    return batch.finished == batch.jobs.size();
}

void wait_for_batch(batch_pool& pool, const job_batch& batch) {
    std::unique_lock lock(pool.mutex);
    while (batch.finished != batch.jobs.size()) {
        std::shared_ptr<job_batch> owner;
        prediction_job* job = claim_job(pool, owner);
        if (job != nullptr) run_claimed(pool, lock, *job, *owner);
        else pool.batch_done.wait(lock);
    }
}

void stop_pool(batch_pool& pool) {
    {
        const std::lock_guard lock(pool.mutex);
        pool.closing = true;
        pool.open.clear();
    }
    pool.work_ready.notify_all();
    for (std::thread& worker : pool.workers) worker.join();
    pool.workers.clear();
}

}  // namespace quilon::tools
