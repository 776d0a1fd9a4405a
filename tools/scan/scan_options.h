// The command line of quilon-scan: GNU-style options and the input files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/prediction_formats.h"

namespace quilon::tools {

// The progress line: shown when standard error is a terminal, or as asked.
enum class progress_display { automatic, on, off };

// How the helices are predicted: by the learned model (the default) or by the program's
// matrices.
enum class scan_method { learned, matrix };

struct scan_options {
    scan_method method = scan_method::learned;
    std::string model_file;          // empty: the learned model that goes with the matrix file
    bool probabilities = false;      // learned method, jsonl: per-residue probabilities
    bool matrix_given = false;
    std::string matrix_file;
    std::int32_t min_len = 17;
    std::int32_t max_len = 35;
    output_format format = output_format::tsv;
    std::string output_file;  // empty or "-": standard output
    int threads = 0;          // 0: one per available core
    std::string plots_dir;    // empty: no plots
    // Matrix method: find signal peptides first and leave them out of the helix search (the
    // learned model always finds them).
    bool signal_peptides = false;
    std::string signal_model_file;   // empty: the one that goes with the matrix file
    progress_display progress = progress_display::automatic;
    bool help = false;
    bool version = false;
    std::vector<std::string> inputs;  // "-" is standard input; none given means "-"
};

struct scan_option_parse {
    scan_options options;
    std::string error;  // empty when the command line was understood
};

// args are the arguments after the program name.
scan_option_parse parse_scan_options(const std::vector<std::string>& args);

std::string scan_usage(std::string_view program);

inline constexpr int most_threads = 1024;
// Threads beyond this many per core are not started: they would only cost memory.
inline constexpr int most_threads_per_core = 4;

}  // namespace quilon::tools
