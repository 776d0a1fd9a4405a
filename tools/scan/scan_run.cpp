#include "scan/scan_run.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>

#include "common/command_line.h"
#include "common/model_files.h"
#include "common/output_stream.h"
#include "common/parallel_work.h"
#include "common/prediction_formats.h"
#include "common/prediction_pool.h"
#include "common/score_plot.h"
#include "common/unique_names.h"
#include "scan/scan_options.h"
#include "scan/scan_refusals.h"

namespace quilon::tools {
namespace {

// A batch is closed when it holds this many entries or residues.
constexpr std::size_t batch_entries = 512;
constexpr std::size_t batch_residues = 1 << 18;
// Batches read ahead of the one being written: two per thread keep the threads busy, the
// cap keeps memory bounded for any thread count.
constexpr std::size_t most_batches_in_flight = 64;

struct messages {
    int fd;
    std::string program;

    void say(std::string_view text) const {
        write_all(fd, program + ": " + std::string(text) + "\n");
    }
};

// Plot file names, unique within the run: a second sequence of the same name gets "-2".
struct plot_names {
    std::filesystem::path directory;
    unique_names names;

    std::string next(std::string_view id) {
        const std::string file = plot_file_name(id);
        return (directory / unique_name(names, file.substr(0, file.size() - 4), ".svg")).string();
    }
};

bool prepare_plot_directory(const std::string& directory, const messages& say) {
    std::error_code failure;
    std::filesystem::create_directories(directory, failure);
    if (!failure && std::filesystem::is_directory(directory, failure)) return true;
    say.say("cannot use plot directory " + directory + ": " +
            (failure ? failure.message() : std::string("not a directory")));
    return false;
}

bool emit(output_stream& output, std::string_view text, const messages& say) {
    std::string error;
    if (write_output(output, text, error)) return true;
    if (!error.empty()) say.say(error);
    return false;
}

struct scan_session {
    const scan_options& options;
    const messages& say;
    batch_pool& pool;
    output_stream& output;
    std::unique_ptr<plot_names> plots;
    std::deque<std::shared_ptr<job_batch>> in_flight;
    std::size_t most_in_flight = 2;
    int status = 0;
    unique_names gff3_ids;  // a GFF3 seqid may have only one ##sequence-region
    bool repeat_reported = false;
};

// In GFF3 a repeated id becomes id-2, id-3, ... (the first not taken by any id of the run),
// and a comment line before its region says so (which lets merged shards be renamed alike);
// the first repeat is reported.
void make_gff3_id_unique(scan_session& session, prediction_job& job, const entry_reader& reader) {
    std::string id = unique_name(session.gff3_ids, job.entry.id, "");
    if (id == job.entry.id) return;
    if (!session.repeat_reported)
        session.say.say("warning: id " + job.entry.id + " is repeated (" + reader.name + ", entry " +
                        std::to_string(reader.entries_begun) + "); in GFF3 repeated ids become " + job.entry.id +
                        "-2, -3, ... (further repeats are not reported)");
    session.repeat_reported = true;
    job.output = gff3_repeated_id_note(job.entry.id, id);
    job.entry.id = std::move(id);
}

void write_batch(scan_session& session, const job_batch& batch) {
    std::string text;
    for (const prediction_job& job : batch.jobs) {
        text += job.output;
        if (!job.message.empty()) {
            session.say.say(job.message);
            session.status = 1;
        }
    }
    if (!emit(session.output, text, session.say)) session.status = 1;
}

// Writes the finished batches at the head; with `all`, waits for every batch.
void drain(scan_session& session, bool all) {
    while (!session.in_flight.empty()) {
        const job_batch& head = *session.in_flight.front();
        const bool must_wait = all || session.in_flight.size() > session.most_in_flight;
        if (!must_wait && !batch_finished(session.pool, head)) return;
        wait_for_batch(session.pool, head);
        write_batch(session, head);
        session.in_flight.pop_front();
    }
}

void hand_in(scan_session& session, std::shared_ptr<job_batch>& batch) {
    if (batch->jobs.empty()) return;
    submit_batch(session.pool, batch);
    session.in_flight.push_back(batch);
    batch = std::make_shared<job_batch>();
    drain(session, false);
}

void scan_file(scan_session& session, const std::string& file_name, int in_fd) {
    entry_reader reader;
    std::string error;
    if (!open_entry_reader(reader, file_name, in_fd, error)) {
        session.say.say(error);
        session.status = 1;
        return;
    }
    auto batch = std::make_shared<job_batch>();
    std::size_t residues = 0;
    while (!session.output.failed) {
        prediction_job job;
        const entry_result result = read_next_entry(reader, job.entry);
        if (result.status == entry_status::end) break;
        if (result.status != entry_status::entry) {
            session.say.say(result.message);
            if (result.status == entry_status::failed) {
                session.status = 1;
                break;
            }
            continue;
        }
        if (session.plots) job.plot_path = session.plots->next(job.entry.id);
        if (session.options.format == output_format::gff3) make_gff3_id_unique(session, job, reader);
        residues += job.entry.residues.size();
        batch->jobs.push_back(std::move(job));
        if (batch->jobs.size() >= batch_entries || residues >= batch_residues) {
            hand_in(session, batch);
            residues = 0;
        }
    }
    hand_in(session, batch);
}

}  // namespace

int scan_main(const std::vector<std::string>& args, std::string_view program, const tool_streams& streams) {
    const messages say{streams.err_fd, std::string(program)};
    const scan_option_parse parsed = parse_scan_options(args);
    if (!parsed.error.empty()) {
        say.say(parsed.error);
        write_all(streams.err_fd, try_help_line(program));
        return 2;
    }
    const scan_options& options = parsed.options;
    if (options.help) return write_all(streams.out_fd, scan_usage(program)) ? 0 : 1;
    if (options.version) return write_all(streams.out_fd, version_line(program)) ? 0 : 1;

    const matrix_location location = locate_matrix_file(options.matrix_given, options.matrix_file);
    if (const std::string refusal = scan_output_refusal(options, location.file_name, streams); !refusal.empty()) {
        say.say(refusal);
        return 2;
    }
    if (!location.notice.empty()) say.say(location.notice);
    auto matrices = std::make_unique<matrix_set>();
    std::string error;
    if (!load_matrices(location.file_name, streams.err_fd, *matrices, error)) {
        say.say(error);
        return 1;
    }
    std::unique_ptr<signal_peptide_model> signal;
    if (options.signal_peptides &&
        !(signal = load_signal_model(options.signal_model_file, location.file_name, error))) {
        say.say(error);
        return 1;
    }
    if (!options.plots_dir.empty() && !prepare_plot_directory(options.plots_dir, say)) return 1;
    output_stream output;
    if (!open_output(output, options.output_file, streams.out_fd, error)) {
        say.say(error);
        return 1;
    }

    const prediction_context context{matrices.get(), options.format, {options.min_len, options.max_len}, signal.get()};
    const int threads = thread_count(options.threads);
    batch_pool pool;
    start_pool(pool, context, threads);
    scan_session session{options, say, pool, output, nullptr, {}, std::min(most_batches_in_flight, static_cast<std::size_t>(2 * threads + 2)), 0, {}, false};
    if (!options.plots_dir.empty()) session.plots = std::make_unique<plot_names>(plot_names{options.plots_dir, {}});

    if (!emit(output, format_preamble(options.format, signal != nullptr), say)) session.status = 1;
    for (const std::string& file_name : options.inputs) {
        if (output.failed) break;
        scan_file(session, file_name, streams.in_fd);
    }
    if (!output.failed) drain(session, true);
    stop_pool(pool);
    if (!close_output(output, error)) {
        if (!error.empty()) say.say(error);
        session.status = 1;
    }
    return session.status;
}

}  // namespace quilon::tools
