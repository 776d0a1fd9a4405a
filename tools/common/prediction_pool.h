// Predicting batches of entries on a pool of threads. Batches are handed in in input
// order and their texts are taken out in the same order, so the output does not depend
// on the number of threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quilon.h"
#include "common/prediction_formats.h"
#include "common/sequence_input.h"

namespace quilon::tools {

// What every job reads; fixed for the whole run.
struct prediction_context {
    const matrix_set* matrices = nullptr;
    output_format format = output_format::tsv;
    helix_lengths lengths;
    const signal_peptide_model* signal = nullptr;  // with --signal-peptides
};

struct prediction_job {
    sequence_entry entry;
    std::string plot_path;  // empty: no plot
    std::string output;     // the entry's lines in the output format
    std::string message;    // set when the plot could not be written
};

// Predicts the entry, formats it and writes its plot; releases the residues afterwards.
void run_prediction_job(const prediction_context& context, prediction_job& job);

struct job_batch {
    std::vector<prediction_job> jobs;
    std::size_t claimed = 0;   // jobs handed to a worker
    std::size_t finished = 0;  // jobs done
};

struct batch_pool {
    const prediction_context* context = nullptr;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable batch_done;
    std::deque<std::shared_ptr<job_batch>> open;  // batches with jobs not yet claimed
    bool closing = false;
    std::vector<std::thread> workers;
};

// Starts threads - 1 workers: the caller is the last of the threads, predicting while it
// waits for a batch. With one thread, submitted batches are done at once by the caller.
void start_pool(batch_pool& pool, const prediction_context& context, int threads);
void submit_batch(batch_pool& pool, const std::shared_ptr<job_batch>& batch);
bool batch_finished(batch_pool& pool, const job_batch& batch);
// Returns when every job of the batch is done, running open jobs in the meantime.
void wait_for_batch(batch_pool& pool, const job_batch& batch);
// Lets the workers finish what they hold, drops unclaimed jobs and joins the threads.
void stop_pool(batch_pool& pool);

}  // namespace quilon::tools
