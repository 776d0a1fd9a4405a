#include "eval_command.h"

#include <charconv>
#include <unistd.h>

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
#include "signal_files.h"

namespace quilon::tools {

namespace {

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
    shares.clear();
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string item(text.substr(0, comma));
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || end != item.c_str() + item.size()) return false;
        shares.push_back(v);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return !shares.empty();
}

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
            if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return "bad value in " + std::string(arg);
        } else if (apply_train_option(arg, line.settings, error) ||
                   apply_signal_option(arg, line.signal_settings, error)) {
            if (!error.empty()) return error;
        } else if (arg.starts_with("-")) {
            return "unknown option " + std::string(arg);
        } else {
            line.files.emplace_back(arg);
        }
    }
    if (line.help) return "";
    if (line.files.empty()) return "no topology file given";
    if (!line.cv && line.matrix_path.empty() && line.predictions_path.empty())
        return "--matrix=FILE, --predictions=FILE or --cv is needed";
    if (line.cv && line.files.size() < 2) return "--cv needs at least two files";
    if (line.signal_peptides && !line.predictions_path.empty())
        return "--signal-peptides needs the prediction, not --predictions";
    const std::string signal_error = check_signal_settings(line.signal_settings);
    return signal_error.empty() ? check_train_settings(line.settings) : signal_error;
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

std::string kind_name(record_kind kind) {
    switch (kind) {
        case record_kind::alpha_membrane: return "alpha";
        case record_kind::beta_membrane: return "beta";
        case record_kind::globular: return "globular";
        case record_kind::globular_signal: return "signal";
    }
    return "";
}

std::string records_tsv(const std::vector<topology_record>& records, const std::vector<record_outcome>& outcomes) {
    std::string out = "header\tkind\tlength\tobserved\tpredicted\tmatched\tfalse\tignored\tqok\ttopology\n";
    for (std::size_t k = 0; k < records.size(); ++k) {
        const record_outcome& o = outcomes[k];
        out += records[k].header + "\t" + kind_name(o.kind) + "\t" + std::to_string(records[k].residues.size()) +
               "\t" + std::to_string(o.observed) + "\t" + std::to_string(o.predicted) + "\t" +
               std::to_string(o.matched) + "\t" + std::to_string(o.false_helices) + "\t" +
               std::to_string(o.ignored) + "\t" + (o.qok ? "1" : "0") + "\t" + (o.topology_ok ? "1" : "0") + "\n";
    }
    return out;
}

int fail(const std::string& message) {
    std::cerr << "quilon-eval: " << message << "\n";
    return failure_status;
}

using prediction_table = std::map<std::string, std::vector<predicted_helix>>;

// Lines "header\tfirst\tlast\torientation"; false on a line that does not parse.
bool read_predictions(const std::string& path, prediction_table& table) {
    std::ifstream in(path);
    if (!in) return false;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        std::string header;
        std::string orientation;
        predicted_helix h;
        if (!std::getline(fields, header, '\t') || !(fields >> h.first >> h.last)) return false;
        fields >> orientation;
        h.is_io = orientation == "i-o";
        h.has_orientation = orientation == "i-o" || orientation == "o-i";
        table[header].push_back(h);
    }
    return true;
}

std::vector<record_outcome> outcomes_for(const std::vector<topology_record>& records, const matrix_set& matrices,
                                         const prediction_table* given, const eval_command_line& line,
                                         unsigned threads) {
    if (given == nullptr)
        return evaluate_records(matrices, records, line.settings.min_len, line.settings.max_len, threads);
    std::vector<record_outcome> outcomes;
    for (const auto& record : records) {
        const auto found = given->find(record.header);
        outcomes.push_back(score_record(record, found == given->end() ? std::vector<predicted_helix>{}
                                                                     : split_shared_ends(found->second)));
    }
    return outcomes;
}

int run_plain(const eval_command_line& line, unsigned threads) {
    matrix_set matrices;
    prediction_table given;
    if (!line.predictions_path.empty()) {
        if (!read_predictions(line.predictions_path, given)) return fail(line.predictions_path + ": unreadable");
    } else if (!load_matrix_file(line.matrix_path, STDOUT_FILENO, matrices)) {
        return fail(line.matrix_path + ": error in the matrices");
    }
    const prediction_table* table = line.predictions_path.empty() ? nullptr : &given;
    signal_model_read signal;
    if (line.signal_peptides) {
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
        const std::vector<record_outcome> outcomes =
            line.signal_peptides ? with_signal.outcomes : outcomes_for(file.records, matrices, table, line, threads);
        const std::string name = std::filesystem::path(path).filename().string();
        text += totals_text(name, sum_outcomes(outcomes));
        if (line.signal_peptides) text += signal_totals_text(with_signal.signal);
        all_calls = sum_signal_totals({all_calls, with_signal.signal});
        tsv += totals_tsv_row(name, sum_outcomes(outcomes));
        all.insert(all.end(), file.records.begin(), file.records.end());
        all_outcomes.insert(all_outcomes.end(), outcomes.begin(), outcomes.end());
    }
    if (line.files.size() > 1) {
        text += totals_text("all files", sum_outcomes(all_outcomes));
        if (line.signal_peptides) text += signal_totals_text(all_calls);
        tsv += totals_tsv_row("all", sum_outcomes(all_outcomes));
    }
    std::cout << text;
    if (!line.tsv_path.empty() && !write_file(line.tsv_path, tsv)) return fail("cannot write " + line.tsv_path);
    if (!line.records_path.empty() && !write_file(line.records_path, records_tsv(all, all_outcomes)))
        return fail("cannot write " + line.records_path);
    return 0;
}

int run_cv(const eval_command_line& line, unsigned threads) {
    cv_request request{line.files,  line.settings, line.curve_shares, line.matrix_dir, threads, line.signal_peptides,
                       line.signal_settings};
    std::filesystem::path temporary;
    if (request.matrix_dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quilon-eval-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return fail("cannot make a temporary directory");
        temporary = pattern;
        request.matrix_dir = pattern;
    }
    const cv_result result = cross_validate(request);
    if (!temporary.empty()) std::filesystem::remove_all(temporary);
    if (!result.error.empty()) return fail(result.error);
    std::cout << cv_text(result);
    if (!line.tsv_path.empty() && !write_file(line.tsv_path, cv_tsv(result))) return fail("cannot write " + line.tsv_path);
    return 0;
}

}  // namespace

int eval_command(int argc, char** argv) {
    eval_command_line line;
    const std::string error = parse_command_line(argc, argv, line);
    if (line.help) {
        print_usage(std::cout);
        return 0;
    }
    if (!error.empty()) {
        std::cerr << "quilon-eval: " << error << "\n";
        print_usage(std::cerr);
        return usage_status;
    }
    const unsigned threads = line.threads > 0 ? line.threads : std::max(1u, std::thread::hardware_concurrency());
    return line.cv ? run_cv(line, threads) : run_plain(line, threads);
}

}  // namespace quilon::tools
