/*
 * Runs one training from the command line to the written file: options are parsed and checked, the
 * topology files read, a matrix or signal-peptide model trained, and its text written out.
 * train_main drives the steps in that order and turns the first failure into a message on standard
 * error and an exit status. The parsed train_command_line carries the choices through the run.
 * train_file hands back the complete text in memory, so the output is not written until training
 * has succeeded.
 */
#include "train/train_run.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/parallel_work.h"
#include "common/same_file.h"
#include "common/signal_training.h"
#include "common/training_options.h"
#include "common/training_settings.h"

namespace quilon::tools {

namespace {

// Status 2 means the command line was refused, including an output that is also an input; status 1
// means that reading, training or writing failed.
constexpr int usage_status = 2;
constexpr int failure_status = 1;

// These ids share one number space with those that add_training_options puts into the table. An id
// equal to one of these would be caught by a case of apply_option and never reach the training
// options.
enum option_id : int { out, threads, signal_peptides, help, version };

std::vector<option_definition> option_table() {
    std::vector<option_definition> table{
        {"output", 'o', option_value::required, out},
        {"out", '\0', option_value::required, out},
        {"threads", 't', option_value::required, threads},
        {"signal-peptides", '\0', option_value::none, signal_peptides},
        {"help", 'h', option_value::none, help},
        {"version", 'V', option_value::none, version},
    };
    add_training_options(table);
    return table;
}

// Both groups of settings are filled and checked whichever file is trained; signal_peptides alone
// decides which of them train_file uses.
struct train_command_line {
    train_settings settings;
    std::string out_path;  // empty: standard output
    unsigned threads = 0;  // 0: one per core
    std::vector<std::string> files;
    bool help = false;
    bool version = false;
    bool signal_peptides = false;  // train the signal-peptide file instead
    signal_train_settings signal_settings;
};

std::string usage() {
    return "Usage: quilon-train [OPTION]... TOPOLOGY_FILE...\n"
           "Trains the seven sections of a Quilon matrix file from three-line topology files\n"
           "and writes the file to FILE (default: standard output).\n"
           "       quilon-train --signal-peptides [signal-peptide options] [--output FILE] TOPOLOGY_FILE...\n"
           "trains the signal-peptide file (signal_peptide.tab) from the same files instead.\n"
           "Options take their value as the next argument or after '='; -- ends the options.\n"
           "  -o, --output FILE     write the file to FILE (default: standard output; also --out)\n"
           "  -t, --threads N       worker threads, 0 to 1024 (default 0: one per core)\n"
           "  -h, --help            show this help and exit\n"
           "  -V, --version         show the version and exit\n" +
           train_options_help() + signal_options_help();
}

std::string apply_option(const given_option& given, train_command_line& line) {
    std::string error;
    switch (given.definition->id) {
        case out: line.out_path = given.value; break;
        case threads:
            if (!parse_thread_count(given.value, line.threads)) error = thread_count_error(given.value);
            break;
        case signal_peptides: line.signal_peptides = true; break;
        case help: line.help = true; break;
        case version: line.version = true; break;
        // Any id not handled above belongs to the shared training options, which report a bad
        // value through error.
        default: apply_training_option(given, line.settings, line.signal_settings, error); break;
    }
    return error;
}

std::string parse_command_line(const std::vector<std::string>& args, train_command_line& line) {
    const split_command_line split =
        apply_options(args, option_table(), [&](const given_option& given) { return apply_option(given, line); });
    // An option error is returned before help or version is considered, but the flags already set
    // stay in line, where train_main looks at them first.
    if (!split.error.empty()) return split.error;
    line.files = split.operands;
    // Help and version need no topology file, so they leave before the checks that would demand
    // one.
    if (line.help || line.version) return "";
    if (line.files.empty()) return "no topology file given";
    const std::string signal_error = check_signal_settings(line.signal_settings);
    return signal_error.empty() ? check_train_settings(line.settings) : signal_error;
}

// Only the last part of each path is kept, so "data/set1.top" is noted as "set1.top" and the
// trained file does not record the directories.
std::string file_list_note(const std::vector<std::string>& files) {
    std::string note = "trained by quilon-train " QUILON_VERSION " on:";
    for (const auto& f : files) {
        note += ' ';
        note += std::filesystem::path(f).filename().string();
    }
    return note;
}

std::string summary_text(const training_summary& s, double scale) {
    // snprintf never writes past the buffer but cuts a longer text short, so added wording must
    // still fit in 512 bytes with its numbers.
    char text[512];
    std::snprintf(text, sizeof text,
                  "records %d: %d alpha-helical, %d beta-barrel skipped, %d globular, %d with a signal peptide\n"
                  "helices: %d inside-to-outside, %d outside-to-inside; skipped %d with an unknown flank, %d with "
                  "both flanks on one side\nbackground scale %.6g\n",
                  s.records, s.alpha_records, s.beta_records_skipped, s.globular_records, s.signal_records,
                  s.io_segments, s.oi_segments, s.skipped_unknown_flank, s.skipped_same_side, scale);
    return text;
}

// The output may not be one of the topology files (by any name or link).
std::string output_refusal(const train_command_line& line, const tool_streams& streams) {
    std::vector<file_use> inputs;
    for (const auto& f : line.files) inputs.push_back(named_file("topology file " + f, f));
    // An empty path and "-" both mean standard output. It is compared through its descriptor
    // because a redirection can lead to a topology file that the command line does not name as
    // output.
    const file_use output = line.out_path.empty() || line.out_path == "-"
                                ? standard_stream("standard output", streams.out_fd)
                                : named_file("--out file " + line.out_path, line.out_path);
    return same_file_refusal(inputs, {output});
}

// The trained file, with the notes of the run at its top.
struct trained_file {
    std::string text;
    std::string summary;  // what goes to standard error afterwards
    std::string unfit;    // why the records cannot be trained on; then nothing else is set
};

trained_file train_file(const train_command_line& line, const std::vector<topology_record>& records) {
    // Resolves the requested count, where 0 asks for one per core, before either kind of training
    // uses it. Inside this function the name hides the option id threads.
    const unsigned threads = static_cast<unsigned>(thread_count(static_cast<int>(line.threads)));
    if (line.signal_peptides) {
        // The records are checked before any training starts; a reason returned here leaves text
        // and summary empty, and train_main then writes no file.
        if (std::string unfit = check_signal_training_set(records, line.signal_settings); !unfit.empty())
            return {{}, {}, unfit};
        signal_training model = train_signal_model(records, line.signal_settings, threads);
        model.notes.insert(model.notes.begin(), file_list_note(line.files));
        // The notes after the file list and the options: the examples and the threshold.
        std::string summary;
        // Starts at 2 because the insertion above moved the model's own notes up by one: index 0
        // is now the file list and index 1 the options. With five notes in all, notes 2 to 4 are
        // reported; with two or fewer, the summary is empty.
        for (std::size_t k = 2; k < model.notes.size(); ++k) summary += model.notes[k] + "\n";
        return {signal_peptide_model_text(model.model, model.notes), summary, {}};
    }
    if (std::string unfit = check_training_set(records, line.settings); !unfit.empty()) return {{}, {}, unfit};
    trained_matrices trained = train_matrices(records, line.settings, threads);
    // Records that pass the first check can still give matrices that are refused, so the result is
    // tested again before it is turned into text.
    if (std::string unusable = check_trained_matrices(trained); !unusable.empty()) return {{}, {}, unusable};
    trained.notes.insert(trained.notes.begin(), file_list_note(line.files));
    return {matrix_file_text(trained), summary_text(trained.summary, trained.background_scale), {}};
}

}  // namespace

int train_main(const std::vector<std::string>& args, std::string_view program, const tool_streams& streams) {
    const std::string prefix = std::string(program) + ": ";
    train_command_line line;
    const std::string error = parse_command_line(args, line);
    // Comes before the error test, so a help or version flag that was set wins over a mistake
    // elsewhere on the command line. Help also wins over version. The status is still 1 when the
    // text cannot be written.
    if (line.help) return write_all(streams.out_fd, usage()) ? 0 : failure_status;
    if (line.version) return write_all(streams.out_fd, version_line(program)) ? 0 : failure_status;
    if (!error.empty()) {
        write_all(streams.err_fd, prefix + error + "\n" + try_help_line(program));
        return usage_status;
    }
    // Must come before the output is written, since writing to one of the topology files would
    // destroy training data.
    if (const std::string refusal = output_refusal(line, streams); !refusal.empty()) {
        write_all(streams.err_fd, prefix + refusal + "\n");
        return usage_status;
    }
    const topology_file input = read_topology_files(line.files);
    if (!input.error.empty()) {
        write_all(streams.err_fd, prefix + input.error + "\n");
        return failure_status;
    }
    trained_file trained;
    try {
        trained = train_file(line, input.records);
    } catch (const thread_start_failure& failure) {
        // A thread that cannot be started is reported in the same way as unfit records. Other
        // exceptions are not caught here and pass to the caller.
        trained.unfit = failure.message;
    }
    if (!trained.unfit.empty()) {
        write_all(streams.err_fd, prefix + trained.unfit + "; nothing was written\n");
        return failure_status;
    }
    std::string write_error;
    if (!write_whole_output(line.out_path, streams.out_fd, trained.text, write_error)) {
        write_all(streams.err_fd, prefix + "cannot write " + (line.out_path.empty() ? "standard output" : line.out_path) +
                                      "\n");
        return failure_status;
    }
    // Goes to standard error because standard output may be carrying the trained file, and only
    // after the write succeeded, so a summary is not shown for a file that failed.
    write_all(streams.err_fd, trained.summary);
    return 0;
}

}  // namespace quilon::tools
