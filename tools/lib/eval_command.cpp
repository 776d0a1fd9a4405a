/*
 * Carries out the quilon-eval command, from its arguments to its exit status. The arguments are
 * parsed into one structure, which is checked and then only read; the outputs are compared with
 * the inputs before anything is written. Control then goes to cross-validation or to the plain
 * run, which scores either its own predictions or helices read from a table. Helpers pass errors
 * up as text, with an empty string for success, and the run functions turn them into a message and
 * a status. Figures are collected in memory and written last, standard output before the files.
 */
#include "eval_command.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eval_cv.h"
#include "same_file.h"
#include "signal_cleanup.h"
#include "scan_run.h"
#include "signal_files.h"

namespace quilon::tools {

namespace {

// Status 2 is for a command line that cannot be accepted, status 1 for a run that started and
// failed.
constexpr int usage_status = 2;
constexpr int failure_status = 1;

struct eval_command_line {
    bool cv = false;
    bool help = false;
    std::string matrix_path;
    std::string predictions_path;
    std::string tsv_path;
    std::string records_path;
    std::string matrix_dir;
    std::vector<double> curve_shares;
    train_settings settings;
    bool signal_peptides = false;
    std::string signal_path;  // empty: the one that goes with the matrix file
    signal_train_settings signal_settings;
    // Zero stands for no choice, and eval_command then takes the number of processors.
    unsigned threads = 0;
    std::vector<std::string> files;
};

void print_usage(std::ostream& out) {
    out << "usage: quilon-eval --matrix=FILE [options] TOPOLOGY_FILE...\n"
           "       quilon-eval --cv [training options] [options] TOPOLOGY_FILE...\n"
           "Predicts every record with the program's prediction core and scores the preferred\n"
           "topology model against the labels. --cv holds out each file in turn, trains on the\n"
           "others and scores the held-out one.\n"
           "       quilon-eval --predictions=FILE [options] TOPOLOGY_FILE...\n"
           "--predictions scores helices predicted elsewhere: lines of header, first, last and\n"
           "orientation (i-o, o-i, or anything else for none), tab-separated, in sequence order.\n"
           "  --tsv=FILE          the figures also as tab-separated values\n"
           "  --records=FILE      one tab-separated line per record (not with --cv)\n"
           "  --curve[=S,S,...]   with --cv: the trade-off over calibration shares (default 0.01..0.25)\n"
           "  --matrix-dir=DIR    with --cv: where the fold matrices are written (default: a temporary directory)\n"
           "  --threads=N         worker threads (default: one per processor)\n"
           "  --signal-peptides   find signal peptides first and leave them out of the helix search,\n"
           "                      and score the calls; with --cv beside the plain figures, with a\n"
           "                      signal-peptide model trained on each fold's training files\n"
           "  --signal-model=FILE the signal-peptide file without --cv (default: signal_peptide.tab\n"
           "                      beside the matrix, else in $QUILONDIR, else the installed one)\n"
           "training options (with --cv; --min and --max also without):\n"
        << train_options_help() << signal_options_help();
}

std::vector<double> default_curve() {
    return {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.08, 0.10, 0.12, 0.15, 0.20, 0.25};
}

bool parse_shares(std::string_view text, std::vector<double>& shares) {
    // An earlier list is dropped, so the last --curve on the command line counts.
    shares.clear();
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string item(text.substr(0, comma));
        // strtod needs a terminated string, hence the copy of the item. It must consume the whole
        // item: "0.1x" stops at the x and is refused, and so is the empty item in "0.1,,0.2".
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || end != item.c_str() + item.size()) return false;
        shares.push_back(v);
        // Without a comma, substr above took the whole rest, and the empty view set here ends the
        // loop.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return !shares.empty();
}

// Returns the message for the first thing wrong, or an empty string. Options may stand before,
// between or after the files, and a repeated one overwrites the earlier value. What depends on
// several options is checked only after the loop, when all of them are known.
std::string parse_command_line(int argc, char** argv, eval_command_line& line) {
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        std::string error;
        if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--cv") {
            line.cv = true;
        } else if (arg == "--signal-peptides") {
            line.signal_peptides = true;
        } else if (arg.starts_with("--signal-model=")) {
            // The number given to substr is the length of the prefix up to and including the
            // equals sign, here 15. The two must be changed together.
            line.signal_path = std::string(arg.substr(15));
        } else if (arg == "--curve") {
            line.curve_shares = default_curve();
        } else if (arg.starts_with("--curve=")) {
            if (!parse_shares(arg.substr(8), line.curve_shares)) return "bad value in " + std::string(arg);
        } else if (arg.starts_with("--matrix=")) {
            line.matrix_path = std::string(arg.substr(9));
        } else if (arg.starts_with("--predictions=")) {
            line.predictions_path = std::string(arg.substr(14));
        } else if (arg.starts_with("--tsv=")) {
            line.tsv_path = std::string(arg.substr(6));
        } else if (arg.starts_with("--records=")) {
            line.records_path = std::string(arg.substr(10));
        } else if (arg.starts_with("--matrix-dir=")) {
            line.matrix_dir = std::string(arg.substr(13));
        } else if (arg.starts_with("--threads=")) {
            const std::string_view v = arg.substr(10);
            const auto r = std::from_chars(v.data(), v.data() + v.size(), line.threads);
            // The second test refuses trailing characters: "4x" parses as 4 but leaves the end
            // pointer at the x. A minus sign is refused as well, since the target is unsigned.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return "bad value in " + std::string(arg);
        } else if (apply_train_option(arg, line.settings, error) ||
                   apply_signal_option(arg, line.signal_settings, error)) {
            // The error is looked at only when one of the two functions has claimed the argument;
            // one that neither claims goes on to the tests below.
            if (!error.empty()) return error;
        } else if (arg.starts_with("-")) {
            // This test must come after the known options, as they start with a dash too. It also
            // means that a file name starting with a dash has to be given with a path, such as
            // ./-name.
            return "unknown option " + std::string(arg);
        } else {
            line.files.emplace_back(arg);
        }
    }
    // A request for help needs no files, so it leaves before the checks that would ask for them.
    if (line.help) return "";
    if (line.files.empty()) return "no topology file given";
    if (!line.cv && line.matrix_path.empty() && line.predictions_path.empty())
        return "--matrix=FILE, --predictions=FILE or --cv is needed";
    // Each fold trains on the other files, and with a single file nothing would be left to train
    // on.
    if (line.cv && line.files.size() < 2) return "--cv needs at least two files";
    if (line.signal_peptides && !line.predictions_path.empty())
        return "--signal-peptides needs the prediction, not --predictions";
    const std::string signal_error = check_signal_settings(line.signal_settings);
    // Both groups of settings are checked even without --cv, because the plain run uses the
    // shortest and longest helix length from the training settings.
    return signal_error.empty() ? check_train_settings(line.settings) : signal_error;
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A full disk may show only when the buffer is written out, so the flush comes before the
    // result is taken. A failed open leads to false by the same path.
    return static_cast<bool>(out.flush());
}

std::string kind_name(record_kind kind) {
    switch (kind) {
        case record_kind::alpha_membrane: return "alpha";
        case record_kind::beta_membrane: return "beta";
        case record_kind::globular: return "globular";
        case record_kind::globular_signal: return "signal";
    }
    // Reached only by a value outside the named kinds.
    return "";
}

std::string records_tsv(const std::vector<topology_record>& records, const std::vector<record_outcome>& outcomes) {
    std::string out = "header\tkind\tlength\tobserved\tpredicted\tmatched\tfalse\tignored\tqok\ttopology\n";
    // Records and outcomes are matched by index, so outcomes must hold at least as many entries,
    // in the same order.
    for (std::size_t k = 0; k < records.size(); ++k) {
        const record_outcome& o = outcomes[k];
        out += records[k].header + "\t" + kind_name(o.kind) + "\t" + std::to_string(records[k].residues.size()) +
               "\t" + std::to_string(o.observed) + "\t" + std::to_string(o.predicted) + "\t" +
               std::to_string(o.matched) + "\t" + std::to_string(o.false_helices) + "\t" +
               std::to_string(o.ignored) + "\t" + (o.qok ? "1" : "0") + "\t" + (o.topology_ok ? "1" : "0") + "\n";
    }
    return out;
}

// Returning the status lets a caller report and leave in one statement, as in return fail(error).
int fail(const std::string& message) {
    std::cerr << "quilon-eval: " << message << "\n";
    return failure_status;
}

// A helix given with --predictions and the line it stands on, for messages.
struct given_helix {
    predicted_helix helix;
    std::size_t line = 0;
};

struct prediction_table {
    std::string path;
    // Lines with the same header need not be adjacent; their helices are kept in the order in
    // which they were read.
    std::map<std::string, std::vector<given_helix>> helices;  // by header
};

std::string line_error(const std::string& path, std::size_t line, const std::string& what) {
    return path + ":" + std::to_string(line) + ": " + what;
}

std::string span_text(const predicted_helix& h) { return std::to_string(h.first) + ".." + std::to_string(h.last); }

// Lines "header\tfirst\tlast\torientation"; the error names the first line that does not
// parse or holds no helix (first below 1, last before first).
std::string read_predictions(const std::string& path, prediction_table& table) {
    table.path = path;
    std::ifstream in(path);
    if (!in) return path + ": cannot be opened";
    std::string text;
    // Lines are counted from 1, so that the number in a message is the one an editor shows.
    for (std::size_t line = 1; std::getline(in, text); ++line) {
        std::istringstream fields(text);
        std::string header;
        std::string orientation;
        predicted_helix h;
        // The header ends at the first tab and may contain spaces. The numbers are read with >>,
        // which accepts other white space between them too. An empty line fails here and ends the
        // reading.
        if (!std::getline(fields, header, '\t') || !(fields >> h.first >> h.last))
            return line_error(path, line, "expected a header, the first and the last residue, tab-separated");
        if (h.first < 1) return line_error(path, line, "helix " + span_text(h) + ": residues are numbered from 1");
        if (h.last < h.first) return line_error(path, line, "helix " + span_text(h) + " is reversed (last before first)");
        // The orientation may be missing: the string then stays empty and both flags below become
        // false. Text other than i-o and o-i has the same effect, and the helix is kept without a
        // side.
        fields >> orientation;
        h.is_io = orientation == "i-o";
        h.has_orientation = orientation == "i-o" || orientation == "o-i";
        table.helices[header].push_back({h, line});
    }
    // Reaching the end of the file also stops getline, so only bad(), which marks a read error,
    // counts as a failure.
    return in.bad() ? path + ": cannot be read" : "";
}

// The helices given for a record; the error names a helix that reaches beyond its residues.
std::string given_helices(const prediction_table& table, const topology_record& record,
                          std::vector<predicted_helix>& helices) {
    // The caller uses one vector for all records, so the helices of the previous one must go
    // first.
    helices.clear();
    const auto found = table.helices.find(record.header);
    // A record that the table does not mention is no error; it is scored as predicted without
    // helices.
    if (found == table.helices.end()) return "";
    for (const given_helix& given : found->second) {
        // The last residue is counted from 1 and may equal the length: in a record of 120 residues
        // a helix ending at 120 is accepted and one ending at 121 is not. The start needs no test,
        // as reading the table made sure it is not behind the end.
        if (given.helix.last > std::ssize(record.residues))
            return line_error(table.path, given.line,
                              "helix " + span_text(given.helix) + " reaches beyond the " + std::to_string(record.residues.size()) + " residues of " +
                                  record.header);
        helices.push_back(given.helix);
    }
    return "";
}

// The outcomes with the in-process prediction, or with the helices given (`given`).
std::string outcomes_for(const std::vector<topology_record>& records, const matrix_set& matrices,
                         const prediction_table* given, const eval_command_line& line, unsigned threads,
                         std::vector<record_outcome>& outcomes) {
    // A null table means that no helices were given. The matrices are used only in this branch,
    // and may be empty in the other one.
    if (given == nullptr) {
        outcomes = evaluate_records(matrices, records, line.settings.min_len, line.settings.max_len, threads);
        return "";
    }
    outcomes.clear();
    std::vector<predicted_helix> helices;
    for (const auto& record : records) {
        if (std::string error = given_helices(*given, record, helices); !error.empty()) return error;
        outcomes.push_back(score_record(record, split_shared_ends(helices)));
    }
    return "";
}

// Standard output carries the figures: a write that fails there fails the run.
bool write_standard_output(const std::string& text) {
    // The message is made right after the failed write, before another call can change errno.
    if (write_all(1, text)) return true;
    fail(std::string("cannot write standard output: ") + std::strerror(errno));
    return false;
}

// No output may be one of the inputs, or another output, by any name or link.
std::string output_refusal(const eval_command_line& line) {
    std::vector<file_use> inputs;
    for (const auto& f : line.files) inputs.push_back(named_file("topology file " + f, f));
    inputs.push_back(named_file("--matrix file " + line.matrix_path, line.matrix_path));
    inputs.push_back(named_file("--predictions file " + line.predictions_path, line.predictions_path));
    inputs.push_back(named_file("--signal-model file " + line.signal_path, line.signal_path));
    std::vector<file_use> outputs{standard_stream("standard output", 1),
                                  named_file("--tsv file " + line.tsv_path, line.tsv_path),
                                  named_file("--records file " + line.records_path, line.records_path)};
    // The fold files are also outputs when the user names their directory. Without one, run_cv
    // makes a new directory whose files cannot be named on the command line.
    if (line.cv && !line.matrix_dir.empty()) {
        for (std::size_t f = 0; f < line.files.size(); ++f) {
            const fold_files written = fold_file_paths(line.matrix_dir, f);
            for (const std::string& path : {written.matrix, written.signal, written.curve})
                outputs.push_back(named_file("fold file " + path, path));
        }
    }
    return same_file_refusal(inputs, outputs);
}

// Reads all models first, then scores file by file while the text, the table and the pooled
// outcomes grow. An error in a later file therefore ends the run before the figures of the earlier
// ones are printed.
int run_plain(const eval_command_line& line, unsigned threads) {
    matrix_set matrices;
    prediction_table given;
    if (!line.predictions_path.empty()) {
        // A predictions table takes precedence: when a matrix is named as well, it is not loaded.
        if (const std::string error = read_predictions(line.predictions_path, given); !error.empty()) return fail(error);
    } else if (!load_matrix_file(line.matrix_path, STDOUT_FILENO, matrices)) {
        return fail(line.matrix_path + ": error in the matrices");
    }
    const prediction_table* table = line.predictions_path.empty() ? nullptr : &given;
    signal_model_read signal;
    if (line.signal_peptides) {
        // A file named on the command line is used as it is, and the search that starts from the
        // matrix path is made only without one.
        signal = read_signal_peptide_file(line.signal_path.empty() ? locate_signal_file(line.matrix_path)
                                                                   : line.signal_path);
        if (!signal.error.empty()) return fail(signal.error);
    }
    signal_totals all_calls;
    std::string text;
    std::string tsv = totals_tsv_header();
    std::vector<topology_record> all;
    std::vector<record_outcome> all_outcomes;
    for (const auto& path : line.files) {
        const topology_file file = read_topology_file(path);
        if (!file.error.empty()) return fail(file.error);
        signal_evaluation with_signal;
        if (line.signal_peptides)
            with_signal = evaluate_with_signal_peptides(matrices, signal.model, file.records, line.settings.min_len,
                                                        line.settings.max_len, threads);
        // Without the signal peptide switch this copy is empty, and outcomes_for fills it below.
        std::vector<record_outcome> outcomes = with_signal.outcomes;
        if (!line.signal_peptides) {
            const std::string error = outcomes_for(file.records, matrices, table, line, threads, outcomes);
            if (!error.empty()) return fail(error);
        }
        const std::string name = std::filesystem::path(path).filename().string();
        text += totals_text(name, sum_outcomes(outcomes));
        if (line.signal_peptides) text += signal_totals_text(with_signal.signal);
        // Without the switch this adds zeros, and the sum is not printed.
        all_calls = sum_signal_totals({all_calls, with_signal.signal});
        tsv += totals_tsv_row(name, sum_outcomes(outcomes));
        all.insert(all.end(), file.records.begin(), file.records.end());
        all_outcomes.insert(all_outcomes.end(), outcomes.begin(), outcomes.end());
    }
    if (line.files.size() > 1) {
        // The pooled figures come from the single records, so a file with many records weighs more
        // than a short one.
        text += totals_text("all files", sum_outcomes(all_outcomes));
        if (line.signal_peptides) text += signal_totals_text(all_calls);
        tsv += totals_tsv_row("all", sum_outcomes(all_outcomes));
    }
    // The figures go out first; if that fails, neither of the two files is written.
    if (!write_standard_output(text)) return failure_status;
    if (!line.tsv_path.empty() && !write_file(line.tsv_path, tsv)) return fail("cannot write " + line.tsv_path);
    if (!line.records_path.empty() && !write_file(line.records_path, records_tsv(all, all_outcomes)))
        return fail("cannot write " + line.records_path);
    return 0;
}

// What a temporary fold directory holds, then the directory itself.
std::vector<std::string> temporary_files(const cv_request& request) {
    // The order matters to the signal handler, which removes the paths one by one: rmdir succeeds
    // only on an empty directory, so the directory has to be last. The list is made from the file
    // names alone, before the files exist.
    std::vector<std::string> paths;
    for (std::size_t f = 0; f < request.files.size(); ++f) {
        const fold_files files = fold_file_paths(request.matrix_dir, f);
        paths.insert(paths.end(), {files.matrix, files.signal, files.curve});
    }
    paths.push_back(request.matrix_dir);
    return paths;
}

int run_cv(const eval_command_line& line, unsigned threads) {
    // The fields are filled by position, so the order here must match the declaration of
    // cv_request.
    cv_request request{line.files,  line.settings, line.curve_shares, line.matrix_dir, threads, line.signal_peptides,
                       line.signal_settings};
    cv_result result;
    if (request.matrix_dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quilon-eval-XXXXXX").string();
        // mkdtemp replaces the six X at the end in place and creates the directory, so pattern
        // holds its real name from here on.
        if (mkdtemp(pattern.data()) == nullptr) return fail("cannot make a temporary directory");
        // This must be set before the cleanup list is made, since temporary_files builds its paths
        // from it.
        request.matrix_dir = pattern;
        // The cleanup object lives to the end of this block, so an ending signal is covered during
        // the removal as well as during the folds.
        const signal_cleanup cleanup(temporary_files(request));
        result = cross_validate(request);
        // The removal comes before the result is examined, so a failed cross-validation leaves no
        // directory behind either. Fold files in a directory named by the user are kept.
        std::filesystem::remove_all(pattern);
    } else {
        result = cross_validate(request);
    }
    if (!result.error.empty()) return fail(result.error);
    if (!write_standard_output(cv_text(result))) return failure_status;
    if (!line.tsv_path.empty() && !write_file(line.tsv_path, cv_tsv(result))) return fail("cannot write " + line.tsv_path);
    return 0;
}

}  // namespace

int eval_command(int argc, char** argv) {
    eval_command_line line;
    const std::string error = parse_command_line(argc, argv, line);
    // Help is tested before the error: once --help has been read, a mistake in a later argument
    // still prints the usage with status 0.
    if (line.help) {
        print_usage(std::cout);
        return 0;
    }
    if (!error.empty()) {
        std::cerr << "quilon-eval: " << error << "\n";
        print_usage(std::cerr);
        return usage_status;
    }
    // This has to come before the runs, because opening an output truncates it and would destroy
    // an input of the same name.
    if (const std::string refusal = output_refusal(line); !refusal.empty()) {
        std::cerr << "quilon-eval: " << refusal << "\n";
        return usage_status;
    }
    // hardware_concurrency may return 0 when the number is not known, and the maximum then gives
    // one thread.
    const unsigned threads = line.threads > 0 ? line.threads : std::max(1u, std::thread::hardware_concurrency());
    return line.cv ? run_cv(line, threads) : run_plain(line, threads);
}

}  // namespace quilon::tools
