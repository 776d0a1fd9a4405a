// Parsing and predicting the pieces of the input on a pool of threads. Tasks are handed in
// in input order and their texts are taken out in the same order, so the output does not
// depend on the number of threads.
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
#include "common/unique_names.h"

namespace quilon::tools {

// Entries longer than this are predicted one at a time (the prediction holds about 40
// bytes per residue), so that memory stays bounded at any number of threads.
inline constexpr std::size_t long_entry_residues = 20'000;

// What every task reads; fixed for the whole run.
struct prediction_context {
    const matrix_set* matrices = nullptr;
    output_format format = output_format::tsv;
    helix_lengths lengths;
    const signal_peptide_model* signal = nullptr;  // with --signal-peptides
    std::string plots_dir;                          // empty: no plots
    // The learned model, which then predicts in place of the matrices; its per-residue
    // probabilities are written with keep_probabilities.
    const learned_topology_model* learned = nullptr;
    bool keep_probabilities = false;
    std::string jsonl_provenance;  // the "provenance" field of every jsonl record
};

// What a task leaves for the writer to do in input order: a message to show, or a plot
// to give its name (written under a temporary one, or failed).
struct task_event {
    std::string message;         // a message; for a failed plot, empty when the writer words it
    bool plot = false;
    std::string id;              // the plot's sequence
    std::string temporary_path;  // the plot written under this name; empty when it failed
    int error = 0;               // why a plot could not be written
};

// Where an entry's text begins in the task's output, for the writer to rename a repeated
// GFF3 seqid.
struct entry_span {
    std::string id;
    std::int64_t number = 0;  // the entry's number in its file
    std::size_t begin = 0;
};

// An entry that looks like DNA or RNA: of at least 10 residues, 90 % or more of them A, C,
// G, T, U or N. No protein comes near that share.
bool nucleotide_like(std::string_view residues);

struct prediction_task {
    input_piece piece;  // a chunk to parse, or an entry read whole
    std::size_t file = 0;  // the input it belongs to, by its place on the command line
    // Filled in by the task:
    std::string output;               // the entries' lines in the output format
    std::vector<task_event> events;   // in the order of the entries
    std::vector<entry_span> spans;    // GFF3 only
    std::int64_t entries = 0;   // entries predicted
    std::int64_t residues = 0;  // their residues
    std::int64_t nucleotide_entries = 0;  // of them, those that look like DNA or RNA
    std::int64_t cut_ids = 0;   // entries, predicted or skipped, whose id was cut
    std::int64_t capped_entries = 0;  // matrix method: candidates of one orientation reached max_helices
    bool failed = false;        // the file cannot be read on
    bool done = false;
};

struct prediction_pool {
    const prediction_context* context = nullptr;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable task_done;
    std::deque<std::shared_ptr<prediction_task>> open;  // tasks not yet claimed
    bool closing = false;
    std::mutex long_entry;  // held while a long entry is predicted
    std::vector<std::thread> workers;
    std::mutex plot_names;  // guards the next member
    unique_names temporary_plots;  // temporary plot names in use (`used`)
};

// The temporary name for a plot of this sequence: beside the plot, hidden, unique to this
// process ("." + the plot's file name + "." + pid + ".part", with "-2", "-3", ... while
// such a name is in use by another plot of the run; the numbers only go up, so that a
// thousand plots of one name in flight cost a thousand steps, not half a million).
std::string claim_temporary_plot(prediction_pool& pool, std::string_view id);
void release_temporary_plot(prediction_pool& pool, const std::string& path);

// Parses the task's piece, predicts and formats every entry and writes their plots.
void run_prediction_task(prediction_pool& pool, prediction_task& task);

// Starts up to threads - 1 workers: the caller is the last of the threads, running tasks
// while it waits for one. Returns the number of threads in use, fewer when the system
// refuses to start more (`error` then says why).
int start_pool(prediction_pool& pool, const prediction_context& context, int threads, std::string& error);
// With no workers, the task is run at once by the caller.
void submit_task(prediction_pool& pool, const std::shared_ptr<prediction_task>& task);
bool task_finished(prediction_pool& pool, const prediction_task& task);
// Returns when the task is done, running open tasks in the meantime.
void wait_for_task(prediction_pool& pool, const prediction_task& task);
// Lets the workers finish what they hold, drops unclaimed tasks and joins the threads.
void stop_pool(prediction_pool& pool);

}  // namespace quilon::tools
