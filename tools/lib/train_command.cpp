/*
 * Runs quilon-train from the argument list to the written file. The command line is parsed into
 * one structure, the output is compared with the inputs, and the records of all files are read
 * together. They then go to one of two trainers, for the matrix file or the signal-peptide file.
 * Both check the training set before training and put the list of input files at the head of the
 * notes. Messages and summaries go to standard error, because standard output may carry the
 * trained file.
 */
#include "train_command.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "same_file.h"
#include "signal_train.h"
#include "train_settings.h"

namespace quilon::tools {

namespace {

// Also the status when the output is refused for being one of the inputs.
constexpr int usage_status = 2;
constexpr int failure_status = 1;

struct train_command_line {
    train_settings settings;
    std::string out_path;  // empty: standard output
    unsigned threads = 0;  // 0: one per processor
    std::vector<std::string> files;
    bool help = false;
    bool signal_peptides = false;  // train the signal-peptide file instead
    signal_train_settings signal_settings;
};

void print_usage(std::ostream& out) {
    out << "usage: quilon-train [options] [--out=FILE] [--threads=N] TOPOLOGY_FILE...\n"
           "Trains the seven sections of a Quilon matrix file from three-line topology files\n"
           "and writes the file to FILE (default: standard output).\n"
           "       quilon-train --signal-peptides [signal-peptide options] [--out=FILE] TOPOLOGY_FILE...\n"
           "trains the signal-peptide file (signal_peptide.tab) from the same files instead.\n"
        << train_options_help() << signal_options_help();
}

// The whole value has to be a number: "8x" stops at the x and is refused, as are an empty value, a
// minus sign and a number too large for unsigned. A plain 0 is accepted and means the same as
// leaving the option out.
bool parse_threads(std::string_view value, unsigned& threads) {
    const auto r = std::from_chars(value.data(), value.data() + value.size(), threads);
    return r.ec == std::errc() && r.ptr == value.data() + value.size();
}

// Returns the first error found, or an empty string. Settings are filled in as the arguments are
// read, so line may be partly set when an error comes back.
std::string parse_command_line(int argc, char** argv, train_command_line& line) {
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        std::string error;
        if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg.starts_with("--out=")) {
            line.out_path = std::string(arg.substr(6));
        } else if (arg.starts_with("--threads=")) {
            if (!parse_threads(arg.substr(10), line.threads)) return "bad value in " + std::string(arg);
        } else if (arg == "--signal-peptides") {
            // An option function returns true once it knows the option, even if its value is bad,
            // so the error text has to be tested separately. The second function is asked only if
            // the first did not know the argument.
            line.signal_peptides = true;
        } else if (apply_train_option(arg, line.settings, error) || apply_signal_option(arg, line.signal_settings, error)) {
            // Tested after the known options, so anything left with a leading dash is an error;
            // this includes a lone "-", which does not stand for standard input here.
            if (!error.empty()) return error;
        } else if (arg.starts_with("-")) {
            return "unknown option " + std::string(arg);
        } else {
            line.files.emplace_back(arg);
        }
    }
    if (line.files.empty() && !line.help) return "no topology file given";
    // Both groups of settings are checked whichever file is to be trained, so a bad signal option
    // is refused even without --signal-peptides.
    const std::string signal_error = check_signal_settings(line.signal_settings);
    return signal_error.empty() ? check_train_settings(line.settings) : signal_error;
}

std::string file_list_note(const std::vector<std::string>& files) {
    std::string note = "trained by quilon-train " QUILON_VERSION " on:";
    for (const auto& f : files) {
        note += ' ';
        // Directories are left out: "data/a.txt" is noted as "a.txt", and the note does not depend
        // on where the files were kept.
        note += std::filesystem::path(f).filename().string();
    }
    return note;
}

bool write_output(const std::string& path, const std::string& text) {
    if (path.empty()) {
        std::cout << text;
        // Flushing before the test brings out write errors that buffering would hide until the
        // program ends.
        return static_cast<bool>(std::cout.flush());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// The output may not be one of the topology files (by any name or link).
std::string output_refusal(const train_command_line& line) {
    std::vector<file_use> inputs;
    for (const auto& f : line.files) inputs.push_back(named_file("topology file " + f, f));
    // Standard output is compared as well, since the shell may have redirected it to one of the
    // topology files.
    const file_use output = line.out_path.empty() ? standard_stream("standard output", 1)
                                                  : named_file("--out file " + line.out_path, line.out_path);
    return same_file_refusal(inputs, {output});
}

void print_summary(const training_summary& s, double scale) {
    std::fprintf(stderr,
                 "records %d: %d alpha-helical, %d beta-barrel skipped, %d globular, %d with a signal peptide\n"
                 "helices: %d inside-to-outside, %d outside-to-inside; skipped %d with an unknown flank, %d with "
                 "both flanks on one side\nbackground scale %.6g\n",
                 s.records, s.alpha_records, s.beta_records_skipped, s.globular_records, s.signal_records,
                 s.io_segments, s.oi_segments, s.skipped_unknown_flank, s.skipped_same_side, scale);
}

int fail(const std::string& message) {
    std::cerr << "quilon-train: " << message << "\n";
    return failure_status;
}

int cannot_write(const train_command_line& line) {
    return fail("cannot write " + (line.out_path.empty() ? std::string("standard output") : line.out_path));
}

int train_signal_file(const train_command_line& line, const std::vector<topology_record>& records, unsigned threads) {
    // Tested before the output is opened, because opening truncates it; a refused training set
    // leaves an existing file as it was.
    if (const std::string unfit = check_signal_training_set(records, line.signal_settings); !unfit.empty())
        return fail(unfit + "; nothing was written");
    signal_training model = train_signal_model(records, line.signal_settings, threads);
    // The file list becomes note 0 and moves the trainer's own notes up by one, which the loop
    // below counts on when it starts at 2.
    model.notes.insert(model.notes.begin(), file_list_note(line.files));
    if (!write_output(line.out_path, signal_peptide_model_text(model.model, model.notes))) return cannot_write(line);
    // The notes after the file list and the options: the examples and the threshold.
    for (std::size_t k = 2; k < model.notes.size(); ++k) std::cerr << model.notes[k] << "\n";
    return 0;
}

int train_matrix_file(const train_command_line& line, const std::vector<topology_record>& records, unsigned threads) {
    if (const std::string unfit = check_training_set(records, line.settings); !unfit.empty())
        return fail(unfit + "; nothing was written");
    trained_matrices trained = train_matrices(records, line.settings, threads);
    trained.notes.insert(trained.notes.begin(), file_list_note(line.files));
    if (!write_output(line.out_path, matrix_file_text(trained))) return cannot_write(line);
    print_summary(trained.summary, trained.background_scale);
    return 0;
}

}  // namespace

int train_command(int argc, char** argv) {
    train_command_line line;
    const std::string error = parse_command_line(argc, argv, line);
    // Help wins over an error, but only if it was reached: "--help --bogus" prints the usage with
    // status 0, while "--bogus --help" stops at the first argument with status 2.
    if (line.help) {
        print_usage(std::cout);
        return 0;
    }
    if (!error.empty()) {
        std::cerr << "quilon-train: " << error << "\n";
        print_usage(std::cerr);
        return usage_status;
    }
    // Has to come before any training, as writing the result would wipe out the topology file.
    if (const std::string refusal = output_refusal(line); !refusal.empty()) {
        std::cerr << "quilon-train: " << refusal << "\n";
        return usage_status;
    }
    const topology_file input = read_topology_files(line.files);
    if (!input.error.empty()) return fail(input.error);
    // hardware_concurrency may return 0 when the number is unknown, so at least one thread is
    // asked for.
    const unsigned threads = line.threads > 0 ? line.threads : std::max(1u, std::thread::hardware_concurrency());
    return line.signal_peptides ? train_signal_file(line, input.records, threads)
                                : train_matrix_file(line, input.records, threads);
}

}  // namespace quilon::tools
