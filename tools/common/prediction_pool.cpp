/*
 * Runs prediction tasks on worker threads and on the thread that waits for them, collecting each
 * task's text, counters and events in the task itself. submit_task queues a task, a thread claims
 * it under pool.mutex, predicts without the lock and marks it done under the lock again.
 * start_pool must come first, because it sets the context that the predictions read; stop_pool
 * joins the workers. Names of temporary plots and very long entries have mutexes of their own, so
 * neither holds up the queue.
 */
#include "common/prediction_pool.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "quilon.h"
#include "common/output_stream.h"
#include "common/learned_formats.h"
#include "common/probability_plot.h"
#include "common/provenance.h"
#include "common/score_plot.h"

namespace quilon::tools {
namespace {

// Writes the plot under a temporary name; on failure the event says why and nothing is
// left behind. O_EXCL does not follow a link planted at the temporary name.
task_event write_plot(prediction_pool& pool, const sequence_entry& entry, const std::string& svg) {
    task_event event;
    event.plot = true;
    event.id = entry.id;
    const std::string temporary = claim_temporary_plot(pool, entry.id);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        event.message = "cannot create " + temporary + ": " + std::strerror(errno);
        // Only the name is given back. Nothing is unlinked, since a file already at that path was
        // not created here.
        release_temporary_plot(pool, temporary);
        return event;
    }
    const bool written = write_all(fd, svg);
    // Saved before close, which may overwrite errno.
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    if (written && closed) {
        // The name stays claimed on success, so no other plot can take it while the file waits
        // under it.
        event.temporary_path = temporary;
        return event;
    }
    // A failed write takes precedence over a failed close; errno is read here before unlink can
    // change it.
    event.error = written ? errno : write_errno;
    ::unlink(temporary.c_str());
    // Released after the unlink: in the other order, another thread could claim the name and have
    // its new file removed.
    release_temporary_plot(pool, temporary);
    return event;
}

// The learned model's prediction, formatted, and its plot.
void predict_learned_entry(prediction_pool& pool, prediction_task& task, const sequence_entry& entry,
                           learned_workspace& workspace) {
    const prediction_context& context = *pool.context;
    const bool plotted = !context.plots_dir.empty();
    // Probabilities are requested for a plot even when the output does not want them.
    learned_prediction predicted =
        predict_learned(*context.learned, entry.residues, context.keep_probabilities || plotted, workspace);
    if (plotted) {
        const probability_plot_data data{entry.id, predicted.log_probabilities,
                                          learned_topology_letters(predicted.topology)};
        task.events.push_back(write_plot(pool, entry, render_probability_plot(data)));
    }
    // Probabilities computed only for the plot are dropped before formatting, so asking for plots
    // does not change the text. Assigning a new vector also frees their memory.
    if (!context.keep_probabilities) predicted.log_probabilities = std::vector<float>();
    append_learned_entry(task.output, context.format, entry, predicted);
}

void predict_matrix_entry(prediction_pool& pool, prediction_task& task, const sequence_entry& entry) {
    const prediction_context& context = *pool.context;
    signal_prediction predicted;
    if (context.signal != nullptr)
        predicted = predict_with_signal_peptide(*context.matrices, *context.signal, entry.residues,
                                                context.lengths.min_len, context.lengths.max_len);
    else
        predicted.prediction = predict_sequence(*context.matrices, entry.residues, context.lengths.min_len,
                                                context.lengths.max_len);
    const sequence_prediction& prediction = predicted.prediction;
    const helix_candidates& candidates = prediction.candidates;
    // An entry counts once, even when both candidate lists have reached the cap.
    if (std::max(candidates.io_helices.size(), candidates.oi_helices.size()) >= max_helices) ++task.capped_entries;
    append_entry(task.output, context.format, entry, prediction, context.lengths,
                 context.signal != nullptr ? &predicted.signal : nullptr);
    if (!context.plots_dir.empty()) {
        const std::int32_t signal_length = context.signal != nullptr ? predicted.signal.length() : 0;
        task.events.push_back(write_plot(
            pool, entry, render_score_plot(prediction_plot(entry.id, prediction, context.lengths.min_len, signal_length))));
    }
}

void predict_entry(prediction_pool& pool, prediction_task& task, const sequence_entry& entry, std::int64_t number,
                   learned_workspace& workspace) {
    const prediction_context& context = *pool.context;
    std::unique_lock long_entry(pool.long_entry, std::defer_lock);
    // Entries above the limit are predicted one at a time across all threads, the lock being held
    // through formatting and plotting; shorter entries never wait for it.
    if (entry.residues.size() > long_entry_residues) long_entry.lock();
    // The counters need no lock, because a task is run by the one thread that claimed it.
    ++task.entries;
    task.residues += static_cast<std::int64_t>(entry.residues.size());
    if (nucleotide_like(entry.residues)) ++task.nucleotide_entries;
    // Recorded before anything is appended, so the offset marks where this entry's text starts in
    // the task's output.
    if (context.format == output_format::gff3) task.spans.push_back({entry.id, number, task.output.size()});
    if (context.learned != nullptr) predict_learned_entry(pool, task, entry, workspace);
    else predict_matrix_entry(pool, task, entry);
    if (context.format == output_format::jsonl) append_provenance_field(task.output, context.jsonl_provenance);
}

}  // namespace

bool nucleotide_like(std::string_view residues) {
    constexpr std::size_t shortest = 10;
    if (residues.size() < shortest) return false;
    const auto nucleotides = std::count_if(residues.begin(), residues.end(), [](char c) {
        return c == 'A' || c == 'C' || c == 'G' || c == 'T' || c == 'U' || c == 'N';
    });
    // At least 90 percent, in whole numbers to avoid rounding: 9 of 10 passes (90 >= 90), 9 of 11
    // does not (90 < 99), 10 of 11 does (100 >= 99). Lower-case letters do not count as
    // nucleotides.
    return 10 * static_cast<std::size_t>(nucleotides) >= 9 * residues.size();
}

namespace {

task_event message_event(const std::string& message) {
    task_event event;
    event.message = message;
    return event;
}

// Takes one reading result: predicts an entry, notes a skipped one; false when the file
// cannot be read on.
bool take_result(prediction_pool& pool, prediction_task& task, const entry_result& result, const sequence_entry& entry,
                 std::int64_t number, learned_workspace& workspace) {
    // A chunk reuses one entry object for all its reads, so id_cut is looked at only for results
    // that concern an entry.
    if ((result.status == entry_status::entry || result.status == entry_status::skipped) && entry.id_cut) ++task.cut_ids;
    switch (result.status) {
        case entry_status::entry: predict_entry(pool, task, entry, number, workspace); return true;
        case entry_status::skipped: task.events.push_back(message_event(result.message)); return true;
        case entry_status::failed:
            task.events.push_back(message_event(result.message));
            task.failed = true;
            return false;
        case entry_status::end: break;
    }
    // The end of the input also stops the caller's loop, but without an event or the failed mark.
    return false;
}

// The next unclaimed task; the caller holds the lock.
std::shared_ptr<prediction_task> claim_task(prediction_pool& pool) {
    // Tasks leave the queue in the order submitted, and removal under the lock ensures that no two
    // threads run the same one.
    if (pool.open.empty()) return nullptr;
    std::shared_ptr<prediction_task> task = std::move(pool.open.front());
    pool.open.pop_front();
    return task;
}

// Runs a claimed task without the lock and marks it done; the caller holds the lock.
void run_claimed(prediction_pool& pool, std::unique_lock<std::mutex>& lock, prediction_task& task) {
    lock.unlock();
    run_prediction_task(pool, task);
    lock.lock();
    // Set under the lock, so a waiter cannot check the flag, miss the notification and then sleep
    // on. All waiters are woken because each may be waiting for a different task.
    task.done = true;
    pool.task_done.notify_all();
}

void worker_loop(prediction_pool& pool) {
    std::unique_lock lock(pool.mutex);
    for (;;) {
        pool.work_ready.wait(lock, [&pool] { return pool.closing || !pool.open.empty(); });
        // Reached with the lock held, which run_claimed gives up only while it predicts. The
        // thread ends only when there is nothing to claim and the pool is closing.
        if (const std::shared_ptr<prediction_task> task = claim_task(pool)) run_claimed(pool, lock, *task);
        else if (pool.closing) return;
    }
}

}  // namespace

void run_prediction_task(prediction_pool& pool, prediction_task& task) {
    input_piece& piece = task.piece;
    // The learned model's working memory, allocated for the first entry of the task and
    // grown for longer ones rather than allocated anew for each; given back with the task.
    learned_workspace workspace;
    if (piece.kind == piece_kind::entry) {
        take_result(pool, task, piece.result, piece.entry, piece.entry_number, workspace);
        // Frees the sequence at once, since the task object can outlive its prediction.
        piece.entry = sequence_entry{};
        return;
    }
    if (piece.kind != piece_kind::chunk) return;
    entry_reader reader;
    open_chunk_reader(reader, std::move(piece.chunk));
    sequence_entry entry;
    for (;;) {
        const entry_result result = read_next_entry(reader, entry);
        // Entry numbers come from the reader here, not from piece.entry_number. A skipped entry
        // lets the loop go on; the end or a failure leaves it.
        if (!take_result(pool, task, result, entry, reader.entries_begun, workspace)) return;
    }
}

std::string claim_temporary_plot(prediction_pool& pool, std::string_view id) {
    const std::filesystem::path directory(pool.context->plots_dir);
    // The process id keeps two runs writing to the same directory apart; unique_name separates
    // equal stems within this run.
    const std::string stem = "." + plot_file_name(id) + "." + std::to_string(::getpid());
    const std::lock_guard lock(pool.plot_names);
    return unique_name(pool.temporary_plots, (directory / stem).string(), ".part");
}

void release_temporary_plot(prediction_pool& pool, const std::string& path) {
    const std::lock_guard lock(pool.plot_names);
    pool.temporary_plots.used.erase(path);
}

int start_pool(prediction_pool& pool, const prediction_context& context, int threads, std::string& error) {
    // Only the address is kept, so the context must outlive the workers. It is set before the
    // first thread starts, because they read it without a lock.
    pool.context = &context;
    // The caller counts as one thread, so threads - 1 workers are started. If 4 are wanted and the
    // third worker is refused, k is 3: two workers and the caller go on, and 3 is returned with
    // `error` set.
    for (int k = 1; k < threads; ++k) {
        try {
            pool.workers.emplace_back(worker_loop, std::ref(pool));
        } catch (const std::system_error& refused) {
            error = "could not start more than " + std::to_string(k) + " of " + std::to_string(threads) +
                    " threads (" + refused.what() + "); going on with " + std::to_string(k);
            return k;
        }
    }
    return threads;
}

void submit_task(prediction_pool& pool, const std::shared_ptr<prediction_task>& task) {
    // Without workers the task is finished on return, and `done` needs no lock because no other
    // thread sees it.
    if (pool.workers.empty()) {
        run_prediction_task(pool, *task);
        task->done = true;
        return;
    }
    {
        const std::lock_guard lock(pool.mutex);
        pool.open.push_back(task);
    }
    pool.work_ready.notify_one();
}

bool task_finished(prediction_pool& pool, const prediction_task& task) {
    const std::lock_guard lock(pool.mutex);
    return task.done;
}

void wait_for_task(prediction_pool& pool, const prediction_task& task) {
    std::unique_lock lock(pool.mutex);
    while (!task.done) {
        // The waiting thread works through the queue instead of idling, possibly running the
        // awaited task itself. It sleeps only when the queue is empty, so the task must have been
        // submitted; otherwise nothing would ever mark it done.
        if (const std::shared_ptr<prediction_task> other = claim_task(pool)) run_claimed(pool, lock, *other);
        else pool.task_done.wait(lock);
    }
}

void stop_pool(prediction_pool& pool) {
    {
        const std::lock_guard lock(pool.mutex);
        pool.closing = true;
        // Tasks not yet claimed are dropped and never become done, so none of them may be waited
        // for afterwards. Those already running are completed before the joins return.
        pool.open.clear();
    }
    pool.work_ready.notify_all();
    for (std::thread& worker : pool.workers) worker.join();
    // Destroying a joinable thread ends the process, hence the joins first. With the list empty, a
    // second call has nothing to join.
    pool.workers.clear();
}

}  // namespace quilon::tools
