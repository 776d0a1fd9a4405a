#include "train_command.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "signal_train.h"
#include "train_settings.h"

namespace quilon::tools {

namespace {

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

bool parse_threads(std::string_view value, unsigned& threads) {
    const auto r = std::from_chars(value.data(), value.data() + value.size(), threads);
    return r.ec == std::errc() && r.ptr == value.data() + value.size();
}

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
            line.signal_peptides = true;
        } else if (apply_train_option(arg, line.settings, error) || apply_signal_option(arg, line.signal_settings, error)) {
            if (!error.empty()) return error;
        } else if (arg.starts_with("-")) {
            return "unknown option " + std::string(arg);
        } else {
            line.files.emplace_back(arg);
        }
    }
    if (line.files.empty() && !line.help) return "no topology file given";
    const std::string signal_error = check_signal_settings(line.signal_settings);
    return signal_error.empty() ? check_train_settings(line.settings) : signal_error;
}

std::string file_list_note(const std::vector<std::string>& files) {
    std::string note = "trained by quilon-train " QUILON_VERSION " on:";
    for (const auto& f : files) {
        note += ' ';
        note += std::filesystem::path(f).filename().string();
    }
    return note;
}

bool write_output(const std::string& path, const std::string& text) {
    if (path.empty()) {
        std::cout << text;
        return static_cast<bool>(std::cout.flush());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

void print_summary(const training_summary& s, double scale) {
    std::fprintf(stderr,
                 "records %d: %d alpha-helical, %d beta-barrel skipped, %d globular, %d with a signal peptide\n"
                 "helices: %d inside-to-outside, %d outside-to-inside; skipped %d with an unknown flank, %d with "
                 "both flanks on one side\nbackground scale %.6g\n",
                 s.records, s.alpha_records, s.beta_records_skipped, s.globular_records, s.signal_records,
                 s.io_segments, s.oi_segments, s.skipped_unknown_flank, s.skipped_same_side, scale);
}

}  // namespace

int train_command(int argc, char** argv) {
    train_command_line line;
    const std::string error = parse_command_line(argc, argv, line);
    if (line.help) {
        print_usage(std::cout);
        return 0;
    }
    if (!error.empty()) {
        std::cerr << "quilon-train: " << error << "\n";
        print_usage(std::cerr);
        return usage_status;
    }
    const topology_file input = read_topology_files(line.files);
    if (!input.error.empty()) {
        std::cerr << "quilon-train: " << input.error << "\n";
        return failure_status;
    }
    const unsigned threads = line.threads > 0 ? line.threads : std::max(1u, std::thread::hardware_concurrency());
    if (line.signal_peptides) {
        signal_training model = train_signal_model(input.records, line.signal_settings, threads);
        model.notes.insert(model.notes.begin(), file_list_note(line.files));
        if (!write_output(line.out_path, signal_peptide_model_text(model.model, model.notes))) {
            std::cerr << "quilon-train: cannot write " << (line.out_path.empty() ? "standard output" : line.out_path)
                      << "\n";
            return failure_status;
        }
        // The notes after the file list and the options: the examples and the threshold.
        for (std::size_t k = 2; k < model.notes.size(); ++k) std::cerr << model.notes[k] << "\n";
        return 0;
    }
    trained_matrices trained = train_matrices(input.records, line.settings, threads);
    trained.notes.insert(trained.notes.begin(), file_list_note(line.files));
    if (!write_output(line.out_path, matrix_file_text(trained))) {
        std::cerr << "quilon-train: cannot write " << (line.out_path.empty() ? "standard output" : line.out_path)
                  << "\n";
        return failure_status;
    }
    print_summary(trained.summary, trained.background_scale);
    return 0;
}

}  // namespace quilon::tools
