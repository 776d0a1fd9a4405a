#include "scan/scan_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/command_line.h"
#include "common/learned_formats.h"
#include "common/model_files.h"
#include "common/output_stream.h"
#include "common/parallel_work.h"
#include "common/prediction_formats.h"
#include "common/prediction_pool.h"
#include "common/provenance.h"
#include "common/score_plot.h"
#include "common/sequence_input.h"
#include "common/unique_names.h"
#include "scan/scan_options.h"
#include "scan/scan_progress.h"
#include "scan/scan_refusals.h"

namespace quilon::tools {
namespace {

// The chunk size for the learned model: about 16,000 residues, 0.07 s of one core.
constexpr std::size_t learned_chunk_bytes = 1 << 14;

// Tasks read ahead of the one being written: two per thread keep the threads busy, the
// cap keeps memory bounded for any thread count.
constexpr std::size_t most_tasks_in_flight = 32;

struct messages {
    int fd;
    std::string program;
    // Null until scan_main has made the progress line. From then on say clears the drawn line
    // before it writes, so that a message does not run into it.
    progress_line* progress = nullptr;

    void say(std::string_view text) const {
        if (progress != nullptr) clear_progress(*progress);
        write_all(fd, program + ": " + std::string(text) + "\n");
    }
};

// Plot file names, unique within the run: a second sequence of the same name gets "-2",
// and so does a name that reaches a file the run reads or writes (an input "P1.svg").
struct plot_names {
    std::filesystem::path directory;
    existing_files kept;
    unique_names names;

    std::string next(std::string_view id) {
        const std::string file = plot_file_name(id);
        const std::string stem = file.substr(0, file.size() - 4);
        for (;;) {
            std::string path = (directory / unique_name(names, stem, ".svg")).string();
            if (!is_one_of(kept, path)) return path;
        }
    }
};

bool prepare_plot_directory(const std::string& directory, const messages& say) {
    std::error_code failure;
    std::filesystem::create_directories(directory, failure);
    if (!failure && std::filesystem::is_directory(directory, failure)) return true;
    // The words "not a directory" are used when neither call set an error code but the path is
    // still no directory.
    say.say("cannot use plot directory " + directory + ": " +
            (failure ? failure.message() : std::string("not a directory")));
    return false;
}

// A write can fail without an error text. Then nothing is said, but false still comes back, and
// the callers turn it into exit status 1.
bool emit(output_stream& output, std::string_view text, const messages& say) {
    std::string error;
    if (write_output(output, text, error)) return true;
    if (!error.empty()) say.say(error);
    return false;
}

// A pipe, FIFO or character device (such as /dev/stdin on a pipe, or <(...)): what is read
// from it is gone, and opening a FIFO waits for its writer, so it is opened only once, when
// its turn comes.
bool names_a_stream(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

bool stream_readable(const std::string& name, std::string& error) {
    if (::access(name.c_str(), R_OK) == 0) return true;
    error = "cannot open " + name + ": " + std::strerror(errno);
    return false;
}

// Every named input must open and be readable before anything is written, so that a
// mistyped name does not leave a cut output behind; a regular file is read again from its
// start when its turn comes. A stream is only checked for permission here (reading it
// would lose what was read), and standard input is checked when read.
bool inputs_open(const std::vector<std::string>& inputs, const messages& say) {
    bool all = true;
    for (const std::string& name : inputs) {
        if (name == "-") continue;
        std::string error;
        byte_source source;
        const bool usable = names_a_stream(name) ? stream_readable(name, error) : open_byte_source(source, name, -1, error);
        if (!usable) {
            say.say(error);
            all = false;
        }
    }
    return all;
}

struct scan_session {
    const messages& say;
    prediction_pool& pool;
    output_stream& output;
    progress_line& progress;
    std::unique_ptr<plot_names> plots;
    std::deque<std::shared_ptr<prediction_task>> in_flight;
    std::size_t most_in_flight = 2;
    std::vector<bool> file_stopped;  // by the input's place on the command line
    std::vector<std::string> file_names;  // as messages name them, by place
    std::vector<std::int64_t> file_entries;     // entries predicted, by place
    std::vector<std::int64_t> file_nucleotide;  // of them, those that look like DNA or RNA
    std::vector<std::int64_t> file_capped;      // of them, those whose helix search was capped
    std::vector<bool> file_id_cut;  // a cut id was reported, by place
    int status = 0;
    unique_names gff3_ids;  // a GFF3 seqid may have only one ##sequence-region
    bool repeat_reported = false;
};

// Removes the temporary plots of a task whose results are not kept, since name_plot will not move
// them to their final names. Events without a temporary path, such as plain messages, have no file
// to remove.
void discard_plots(scan_session& session, const prediction_task& task) {
    for (const task_event& event : task.events) {
        if (event.temporary_path.empty()) continue;
        ::unlink(event.temporary_path.c_str());
        release_temporary_plot(session.pool, event.temporary_path);
    }
}

// Gives a plot its name in input order (a failed plot takes its name too).
void name_plot(scan_session& session, const task_event& plot) {
    // The name is taken before the outcome is looked at: of two entries named a, the second gets
    // a-2.svg even when the plot of the first failed, so names depend on the input alone.
    const std::string path = session.plots->next(plot.id);
    if (!plot.temporary_path.empty()) {
        const bool renamed = std::rename(plot.temporary_path.c_str(), path.c_str()) == 0;
        // Saved at once, because the release and the unlink below may change errno before the
        // message is put together.
        const int error = errno;
        release_temporary_plot(session.pool, plot.temporary_path);
        if (renamed) return;
        ::unlink(plot.temporary_path.c_str());
        session.say.say("cannot write " + path + ": " + std::strerror(error));
    } else {
        session.say.say(!plot.message.empty() ? plot.message : "cannot write " + path + ": " + std::strerror(plot.error));
    }
    session.status = 1;
}

// The entry's GFF3 lines with its seqid written as `written_as`.
std::string renamed_gff3(std::string_view text, std::string_view id, std::string_view written_as) {
    const std::string seqid = gff3_seqid(id);
    const std::string new_seqid = gff3_seqid(written_as);
    // The space at the end, like the tab in the test for feature lines, keeps the seqid a from
    // matching the lines of a seqid ab.
    const std::string region = "##sequence-region " + seqid + " ";
    std::string out = gff3_repeated_id_note(id, written_as);
    while (!text.empty()) {
        const std::size_t end = std::min(text.size(), text.find('\n') + 1);
        const std::string_view line = text.substr(0, end);
        // For an id a written as a-2, "##sequence-region a 1 90" becomes "##sequence-region a-2 1
        // 90"; the size less one keeps the space after the seqid.
        if (line.starts_with(region))
            out += "##sequence-region " + new_seqid + std::string(line.substr(region.size() - 1));
        else if (line.starts_with(seqid + "\t"))
            out += new_seqid + std::string(line.substr(seqid.size()));
        else
            out += line;
        text.remove_prefix(end);
    }
    return out;
}

// In GFF3 a repeated id becomes id-2, id-3, ... (the first not taken by any id of the run),
// and a comment line before its region says so (which lets merged shards be renamed alike);
// the first repeat is reported. The task's own text when no id of it is repeated.
std::string gff3_text(scan_session& session, const prediction_task& task) {
    std::string out;
    bool renamed = false;
    for (std::size_t k = 0; k < task.spans.size(); ++k) {
        const entry_span& span = task.spans[k];
        // An entry's text runs to the start of the next span, and that of the last entry to the
        // end of the task's output.
        const std::size_t end = k + 1 < task.spans.size() ? task.spans[k + 1].begin : task.output.size();
        const std::string_view text = std::string_view(task.output).substr(span.begin, end - span.begin);
        // Asked for every entry, repeated or not, because the ids seen so far are what later ones
        // are compared with. Tasks must therefore come here in input order, and each just once, or
        // the numbers would change.
        const std::string id = unique_name(session.gff3_ids, span.id, "");
        if (id == span.id) {
            if (renamed) out += text;
            continue;
        }
        if (!session.repeat_reported)
            session.say.say("warning: id " + span.id + " is repeated (" + session.file_names[task.file] + ", entry " +
                            std::to_string(span.number) + "); in GFF3 repeated ids become " + span.id +
                            "-2, -3, ... (further repeats are not reported)");
        session.repeat_reported = true;
        // Copying starts at the first renamed entry. With the ids a, b, a, the text of the first
        // two is taken over here in one piece when the third becomes a-2; entries after it are
        // appended one at a time, renamed or not.
        if (!renamed) out.assign(task.output, 0, span.begin);
        renamed = true;
        out += renamed_gff3(text, span.id, id);
    }
    return renamed ? out : task.output;
}

void write_task(scan_session& session, const prediction_task& task) {
    if (session.file_stopped[task.file]) {
        discard_plots(session, task);
        return;
    }
    const std::string text = task.spans.empty() ? std::string() : gff3_text(session, task);
    if (!emit(session.output, task.spans.empty() ? task.output : text, session.say)) session.status = 1;
    if (session.output.failed) discard_plots(session, task);
    for (const task_event& event : task.events) {
        if (!event.plot) session.say.say(event.message);
        else if (!session.output.failed) name_plot(session, event);
    }
    // Two ids that differ only beyond the cut come out alike, so a cut is said, once a file.
    if (task.cut_ids > 0 && !session.file_id_cut[task.file]) {
        session.file_id_cut[task.file] = true;
        session.say.say(session.file_names[task.file] + ": an id longer than " + std::to_string(most_id_bytes) +
                        " bytes was cut");
    }
    if (task.failed) {
        session.file_stopped[task.file] = true;
        session.status = 1;
    }
    session.file_entries[task.file] += task.entries;
    session.file_nucleotide[task.file] += task.nucleotide_entries;
    session.file_capped[task.file] += task.capped_entries;
    session.progress.entries += task.entries;
    session.progress.residues += task.residues;
    show_progress(session.progress);
}

// Writes the finished tasks at the head; with `all`, waits for every task.
void drain(scan_session& session, bool all) {
    while (!session.in_flight.empty()) {
        const prediction_task& head = *session.in_flight.front();
        // This is what bounds the reading ahead. With most_in_flight at 10, the eleventh task
        // makes the caller wait for the head, even if later tasks are already done; with 10 or
        // fewer, an unfinished head is left for a later call.
        const bool must_wait = all || session.in_flight.size() > session.most_in_flight;
        if (!must_wait && !task_finished(session.pool, head)) return;
        wait_for_task(session.pool, head);
        write_task(session, head);
        // The reference head points into the task at the front, so the pop has to come after
        // write_task.
        session.in_flight.pop_front();
    }
}

void hand_in(scan_session& session, std::shared_ptr<prediction_task> task) {
    // Submitted before it is queued, since the move on the next line leaves task empty.
    submit_task(session.pool, task);
    session.in_flight.push_back(std::move(task));
    drain(session, false);
}

// Turns one input into tasks until its end, a failed entry, a failed output or a stopped file. An
// input that cannot be opened is reported and sets the status to 1, but the run goes on with the
// next one. Tasks may still be in flight on return.
void scan_file(scan_session& session, const std::string& file_name, std::size_t file, int in_fd) {
    entry_reader reader;
    std::string error;
    if (!open_entry_reader(reader, file_name, in_fd, error)) {
        session.say.say(error);
        session.status = 1;
        return;
    }
    session.file_names[file] = reader.name;
    // The learned model costs about 80 times the matrices per residue: small chunks keep
    // every thread busy on a small input too.
    if (session.pool.context->learned != nullptr) reader.chunk_target = learned_chunk_bytes;
    // Both conditions can change during the loop, because hand_in writes earlier tasks through
    // drain. A failure found there ends the reading of the rest of the file.
    while (!session.output.failed && !session.file_stopped[file]) {
        auto task = std::make_shared<prediction_task>();
        task->file = file;
        task->piece = next_input_piece(reader);
        session.progress.share = share_read(reader);
        if (task->piece.kind == piece_kind::end) break;
        // A failed entry is handed in like the others, so that the failure reaches write_task in
        // its place in the input order, and nothing is read after it. The flag is worked out
        // before the move, which leaves task empty.
        const bool last = task->piece.kind == piece_kind::entry && task->piece.result.status == entry_status::failed;
        hand_in(session, std::move(task));
        if (last) break;
    }
}

// What each file read to its end held, said once: no entry to predict, entries that look
// like DNA or RNA, entries too rich in helices for the matrix method. None changes the
// exit status.
void report_file_contents(const scan_session& session) {
    for (std::size_t file = 0; file < session.file_names.size(); ++file) {
        const std::string& name = session.file_names[file];
        if (name.empty() || session.file_stopped[file]) continue;
        const std::int64_t entries = session.file_entries[file];
        const std::int64_t nucleotide = session.file_nucleotide[file];
        if (entries == 0) {
            session.say.say("warning: " + name + " holds no entry to predict");
            continue;
        }
        const auto of_entries = [entries](std::int64_t count, std::string_view one, std::string_view several) {
            return std::to_string(count) + " of " + std::to_string(entries) + std::string(entries == 1 ? one : several);
        };
        if (nucleotide > 0)
            session.say.say("warning: " + name + ": " + of_entries(nucleotide, " entry looks", " entries look") +
                            " like DNA or RNA (90 % or more A, C, G, T, U and N), not protein; predicted as protein");
        if (const std::int64_t capped = session.file_capped[file]; capped > 0)
            session.say.say("warning: " + name + ": " + of_entries(capped, " entry reaches ", " entries reach ") +
                            std::to_string(max_helices) +
                            " candidate helices of one orientation, the most the matrix method looks for; "
                            "helices beyond the last are not found");
    }
}

int threads_to_use(const scan_options& options, const messages& say) {
    const int cores = available_cores();
    const int most = most_threads_per_core * cores;
    // If the limit per core were 2, 4 cores would allow 8 threads: a request for 8 goes through
    // thread_count, and one for 9 gets the message and 8 threads.
    if (options.threads <= most) return thread_count(options.threads);
    say.say("--threads " + std::to_string(options.threads) + " is more than " + std::to_string(most_threads_per_core) +
            " per core (" + std::to_string(cores) + " cores); using " + std::to_string(most));
    return most;
}

bool progress_wanted(progress_display display, int err_fd) {
    // Drawn only on a terminal, so that messages sent to a file are not mixed with redrawn lines.
    if (display == progress_display::automatic) return ::isatty(err_fd) == 1;
    return display == progress_display::on;
}

}  // namespace

int scan_main(const std::vector<std::string>& args, std::string_view program, const tool_streams& streams) {
    messages say{streams.err_fd, std::string(program)};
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
    const bool learned_method = options.method == scan_method::learned;
    const std::string model_file =
        learned_method ? learned_model_file_used(options.model_file, location.file_name) : std::string();
    std::string missing = location.error;
    if (missing.empty() && !options.signal_model_file.empty())
        missing = missing_named_file("signal-peptide file", options.signal_model_file);
    if (missing.empty() && learned_method && !options.model_file.empty())
        missing = missing_named_file("model file", options.model_file);
    if (!missing.empty()) {
        say.say(missing);
        return 2;
    }
    if (const std::string refusal = scan_output_refusal(options, location.file_name, model_file, streams);
        !refusal.empty()) {
        say.say(refusal);
        return 2;
    }
    auto matrices = std::make_unique<matrix_set>();
    std::unique_ptr<signal_peptide_model> signal;
    std::unique_ptr<learned_topology_model> learned;
    std::string error;
    // Each model file is read once, and the outputs' record of it is of the bytes loaded.
    run_provenance provenance;
    if (learned_method) {
        model_file_record model_record;
        if (!(learned = load_learned(model_file, location.file_name, error, model_record))) {
            say.say(error);
            return 1;
        }
        provenance = learned_provenance(model_record);
    } else {
        model_file_record matrix_record;
        if (!load_matrices(location.file_name, streams.err_fd, *matrices, error, matrix_record)) {
            say.say(error);
            return 1;
        }
        model_file_record signal_record;
        if (options.signal_peptides &&
            !(signal = load_signal_model(options.signal_model_file, location.file_name, error, signal_record))) {
            say.say(error);
            return 1;
        }
        provenance = matrix_provenance(matrix_record, signal ? std::optional(signal_record) : std::nullopt);
    }
    if (!options.plots_dir.empty() && !prepare_plot_directory(options.plots_dir, say)) return 1;
    if (!inputs_open(options.inputs, say)) return 1;
    output_stream output;
    if (!open_output(output, options.output_file, streams.out_fd, error)) {
        say.say(error);
        return 1;
    }

    const prediction_context context{matrices.get(), options.format,  {options.min_len, options.max_len},
                                     signal.get(),   options.plots_dir, learned.get(),
                                     options.probabilities, provenance_json(provenance)};
    prediction_pool pool;
    std::string refused;
    const int threads = start_pool(pool, context, threads_to_use(options, say), refused);
    if (!refused.empty()) say.say(refused);
    progress_line progress =
        make_progress_line(progress_wanted(options.progress, streams.err_fd) ? streams.err_fd : -1, program);
    say.progress = &progress;
    scan_session session{say, pool, output, progress, nullptr, {},
                         std::min(most_tasks_in_flight, static_cast<std::size_t>(2 * threads + 2)),
                         std::vector<bool>(options.inputs.size(), false),
                         std::vector<std::string>(options.inputs.size()),
                         std::vector<std::int64_t>(options.inputs.size()),
                         std::vector<std::int64_t>(options.inputs.size()),
                         std::vector<std::int64_t>(options.inputs.size()),
                         std::vector<bool>(options.inputs.size(), false), 0, {}, false};
    if (!options.plots_dir.empty()) {
        std::vector<file_use> kept = scan_files_read(options, location.file_name, model_file, streams);
        kept.push_back(scan_output_use(options, streams));
        session.plots = std::make_unique<plot_names>(plot_names{options.plots_dir, existing_files_of(kept), {}});
    }

    const std::string preamble = preamble_with_provenance(
        options.format, learned ? learned_preamble(options.format) : format_preamble(options.format, signal != nullptr),
        provenance);
    if (!emit(output, preamble, say)) session.status = 1;
    for (std::size_t file = 0; file < options.inputs.size(); ++file) {
        if (output.failed) break;
        scan_file(session, options.inputs[file], file, streams.in_fd);
    }
    drain(session, true);
    stop_pool(pool);
    finish_progress(progress);
    if (!output.failed) report_file_contents(session);
    if (!close_output(output, error)) {
        if (!error.empty()) say.say(error);
        session.status = 1;
    }
    return session.status;
}

}  // namespace quilon::tools
