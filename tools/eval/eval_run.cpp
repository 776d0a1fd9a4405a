/*
 * Runs the evaluation command from argument list to exit status. eval_main parses the arguments
 * into an eval_command_line, refuses clashing outputs and missing model files, and hands over to
 * one of three runs: given matrices or given helices, cross-validation of the matrix method, or
 * the learned model. The runs collect their text in memory and write standard output first, then
 * the optional files, so a bad input file leaves no partial figures. Helper functions mostly
 * report problems as a string that is empty on success, and the run functions turn these into a
 * message on standard error and a status.
 */
#include "eval/eval_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/model_files.h"
#include "common/parallel_work.h"
#include "common/same_file.h"
#include "common/training_options.h"
#include "eval/cross_validation.h"
#include "eval/cv_report.h"
#include "eval/learned_evaluation.h"
#include "eval/signal_cleanup.h"

namespace quilon::tools {

namespace {

// Status 2 means the command line was refused before any evaluation began; status 1 means that the
// run itself, or a write to standard output, failed.
constexpr int usage_status = 2;
constexpr int failure_status = 1;

// These ids are the case labels in apply_option; an id not listed there goes to the training
// options. The enumerators are unscoped, so parameters called `records` or `threads` hide them
// inside the functions below.
enum option_id : int {
    method, model, model_dir, cv, matrix, predictions, tsv, records, curve, matrix_dir, threads, signal_peptides, signal_model, help, version
};

std::vector<option_definition> option_table() {
    std::vector<option_definition> table{
        {"method", '\0', option_value::required, method},
        {"model", '\0', option_value::required, model},
        {"model-dir", '\0', option_value::required, model_dir},
        {"cv", '\0', option_value::none, cv},
        {"matrix", 'm', option_value::required, matrix},
        {"predictions", '\0', option_value::required, predictions},
        {"tsv", '\0', option_value::required, tsv},
        {"records", '\0', option_value::required, records},
        {"curve", '\0', option_value::optional, curve},
        {"matrix-dir", '\0', option_value::required, matrix_dir},
        {"threads", 't', option_value::required, threads},
        {"signal-peptides", '\0', option_value::none, signal_peptides},
        {"signal-model", '\0', option_value::required, signal_model},
        {"help", 'h', option_value::none, help},
        {"version", 'V', option_value::none, version},
    };
    // Adds the options shared with training, which apply_option passes on through its default
    // case.
    add_training_options(table);
    return table;
}

// Starts with the defaults and is filled by apply_option, one option at a time. Which fields may
// be set together is decided only after all options are read, in parse_command_line.
struct eval_command_line {
    bool learned = false;    // --method learned
    std::string model_path;  // empty: the learned model that goes with the matrix file
    std::string model_dir;   // with --cv: the fold models
    bool cv = false;
    bool help = false;
    bool version = false;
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
    // 0 stands for one thread per core; eval_main resolves it through thread_count before any run
    // starts.
    unsigned threads = 0;
    std::vector<std::string> files;
};

std::string usage() {
    return "Usage: quilon-eval --matrix FILE [OPTION]... TOPOLOGY_FILE...\n"
           "       quilon-eval --cv [training options] [OPTION]... TOPOLOGY_FILE...\n"
           "Predicts every record with the program's prediction core and scores the preferred\n"
           "topology model against the labels. --cv holds out each file in turn, trains on the\n"
           "others and scores the held-out one.\n"
           "       quilon-eval --method learned [--model FILE] [OPTION]... TOPOLOGY_FILE...\n"
           "       quilon-eval --method learned --cv --model-dir DIR [OPTION]... TOPOLOGY_FILE...\n"
           "--method learned scores the learned model, its helices and its signal peptides; with\n"
           "--cv the k-th file (from 0) with DIR/fold<k>/topology_model.txt, the model trained\n"
           "without it (training/train.sh writes them).\n"
           "       quilon-eval --predictions FILE [OPTION]... TOPOLOGY_FILE...\n"
           "--predictions scores helices predicted elsewhere: lines of header, first, last and\n"
           "orientation (i-o, o-i, or anything else for none), tab-separated; a record's helices\n"
           "are taken in residue order, one within another is refused, blank lines are skipped.\n"
           "Options take their value as the next argument or after '='; -- ends the options.\n"
           "      --method NAME   matrix (the default) or learned\n"
           "      --model FILE    the learned model file (default: topology_model.txt beside the\n"
           "                      matrix file, else in $QUILONDIR, else the installed one)\n"
           "      --model-dir DIR with --method learned --cv: the folder of the fold models\n"
           "  -m, --matrix FILE   the matrix file to predict with\n"
           "      --tsv FILE      the figures also as tab-separated values\n"
           "      --records FILE  one tab-separated line per record (not with --cv)\n"
           "      --curve[=S,S,...]  with --cv: the trade-off over calibration shares (default 0.01..0.25)\n"
           "      --matrix-dir DIR  with --cv: where the fold matrices are written (default: a temporary directory)\n"
           "  -t, --threads N     worker threads, 0 to 1024 (default 0: one per core)\n"
           "      --signal-peptides  find signal peptides first and leave them out of the helix search,\n"
           "                      and score the calls; with --cv beside the plain figures, with a\n"
           "                      signal-peptide model trained on each fold's training files\n"
           "      --signal-model FILE  the signal-peptide file without --cv (default: signal_peptide.tab\n"
           "                      beside the matrix, else in $QUILONDIR, else the installed one)\n"
           "  -h, --help          show this help and exit\n"
           "  -V, --version       show the version and exit\n"
           "training options (with --cv; --min-len and --max-len also without):\n" +
           train_options_help() + signal_options_help();
}

std::vector<double> default_curve() {
    return {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.08, 0.10, 0.12, 0.15, 0.20, 0.25};
}

// Comma-separated shares, each a number from 0 to 1.
bool parse_shares(std::string_view text, std::vector<double>& shares) {
    shares.clear();
    // Takes one item per turn: "0.1,0.2" gives the item "0.1" and leaves "0.2", which has no comma
    // and so leaves an empty text that ends the loop. A leading or doubled comma yields an empty
    // item and is refused.
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string item(text.substr(0, comma));
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        // The range test is negated so that "nan" fails it. On a refusal the shares read so far
        // stay in the vector, so it is not to be used then.
        if (item.empty() || end != item.c_str() + item.size() || !(v >= 0.0 && v <= 1.0)) return false;
        shares.push_back(v);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    // Reached with no shares only when the text was empty from the start.
    return !shares.empty();
}

// Stores one option and returns the error text, empty when the value was good. Values are
// overwritten, so the last of a repeated option counts.
std::string apply_option(const given_option& given, eval_command_line& line) {
    const std::string& value = given.value;
    std::string error;
    switch (given.definition->id) {
        case method:
            // An unknown name leaves the method as it was and reports the error.
            if (value == "learned" || value == "matrix") line.learned = value == "learned";
            else error = "unknown method '" + value + "' (use matrix or learned)";
            break;
        case model: line.model_path = value; break;
        case model_dir: line.model_dir = value; break;
        case cv: line.cv = true; break;
        case matrix: line.matrix_path = value; break;
        case predictions: line.predictions_path = value; break;
        case tsv: line.tsv_path = value; break;
        case records: line.records_path = value; break;
        case curve:
            // --curve is the one option here whose value is optional, so an empty value is not an
            // error but asks for the default shares.
            if (value.empty()) line.curve_shares = default_curve();
            else if (!parse_shares(value, line.curve_shares)) error = "bad value in --curve=" + value;
            break;
        case matrix_dir: line.matrix_dir = value; break;
        case threads:
            if (!parse_thread_count(value, line.threads)) error = thread_count_error(value);
            break;
        case signal_peptides: line.signal_peptides = true; break;
        case signal_model: line.signal_path = value; break;
        case help: line.help = true; break;
        case version: line.version = true; break;
        default: apply_training_option(given, line.settings, line.signal_settings, error); break;
    }
    return error;
}

// The learned model is trained elsewhere: the matrix method's own switches do not apply.
std::string learned_line_problem(const eval_command_line& line) {
    // The first problem found is the one reported. Together the tests make --cv and --model-dir
    // require each other and keep --model for runs without --cv.
    if (!line.predictions_path.empty()) return "--method learned predicts; --predictions scores given helices";
    if (line.signal_peptides || !line.signal_path.empty())
        return "--signal-peptides and --signal-model are for the matrix method (the learned model finds signal peptides itself)";
    if (!line.curve_shares.empty() || !line.matrix_dir.empty()) return "--curve and --matrix-dir are for the matrix method";
    if (line.cv && line.model_dir.empty()) return "--method learned --cv needs --model-dir DIR";
    if (line.cv && !line.model_path.empty()) return "--method learned --cv takes the fold models from --model-dir, not --model";
    if (!line.cv && !line.model_dir.empty()) return "--model-dir needs --cv";
    if (line.cv && !line.records_path.empty()) return "--records is not for --cv";
    return "";
}

std::string parse_command_line(const std::vector<std::string>& args, eval_command_line& line) {
    // Each option is applied to `line` through the callback, so `line` may already be partly
    // filled when an error comes back.
    const split_command_line split =
        apply_options(args, option_table(), [&](const given_option& given) { return apply_option(given, line); });
    if (!split.error.empty()) return split.error;
    line.files = split.operands;
    // Help and version need no files and no consistent options, so they leave before those checks.
    if (line.help || line.version) return "";

    if (line.files.empty()) return "no topology file given";
    // A learned run ends its checks here; the training and signal settings tested below are not
    // used by run_learned.
    if (line.learned) return learned_line_problem(line);
    if (!line.model_path.empty() || !line.model_dir.empty()) return "--model and --model-dir need --method learned";
    if (!line.cv && line.matrix_path.empty() && line.predictions_path.empty())
        return "--matrix FILE, --predictions FILE or --cv is needed";
    // With one file held out, at least one other must remain to train on. The learned method has
    // no such limit, since its fold models are already trained.
    if (line.cv && line.files.size() < 2) return "--cv needs at least two files";
    // Together with the choice in run_plain this makes sure that a signal-peptide run has loaded
    // matrices to predict with.
    if (line.signal_peptides && !line.predictions_path.empty())
        return "--signal-peptides needs the prediction, not --predictions";
    const std::string signal_error = check_signal_settings(line.signal_settings);
    return signal_error.empty() ? check_train_settings(line.settings) : signal_error;
}

bool write_file(const std::string& path, const std::string& text) {
    // The detail in `error` is dropped; callers make their own message from the path.
    std::string error;
    return write_whole_output(path, STDOUT_FILENO, text, error);
}

std::string kind_name(record_kind kind) {
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added later. The return after the switch covers values outside the enum.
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
        // The two vectors run in parallel: outcomes[k] has to belong to records[k], and there must
        // be an outcome for every record. Callers keep this by appending both for each file in the
        // same step.
        const record_outcome& o = outcomes[k];
        out += records[k].header + "\t" + kind_name(o.kind) + "\t" + std::to_string(records[k].residues.size()) +
               "\t" + std::to_string(o.observed) + "\t" + std::to_string(o.predicted) + "\t" +
               std::to_string(o.matched) + "\t" + std::to_string(o.false_helices) + "\t" +
               std::to_string(o.ignored) + "\t" + (o.qok ? "1" : "0") + "\t" + (o.topology_ok ? "1" : "0") + "\n";
    }
    return out;
}

// Where an evaluation writes: its figures to standard output, its failures to standard error.
struct eval_output {
    // Prefixed to each message written by warn, so users can tell which tool is speaking.
    std::string program;
    tool_streams streams;

    void warn(const std::string& message) const { write_all(streams.err_fd, program + ": " + message + "\n"); }
    // Returns the status as well, so that a run can end with "return out.fail(...)".
    int fail(const std::string& message) const {
        warn(message);
        return failure_status;
    }
    // Standard output carries the figures: a write that fails there fails the run.
    bool figures(std::string_view text) const {
        if (write_all(streams.out_fd, text)) return true;
        // The text for errno is built before fail writes anything, since that write could change
        // errno.
        fail(std::string("cannot write standard output: ") + std::strerror(errno));
        return false;
    }
};

// A helix given with --predictions and the line it stands on, for messages.
struct given_helix {
    predicted_helix helix;
    // Counted from 1, blank lines included.
    std::size_t line = 0;
};

struct prediction_table {
    std::string path;
    // A header enters the map only together with a helix, so no vector here is empty and front()
    // can be used on each. The helices of one header stand in line order, while the headers
    // themselves are sorted by name.
    std::map<std::string, std::vector<given_helix>> helices;  // by header
};

std::string line_error(const std::string& path, std::size_t line, const std::string& what) {
    return path + ":" + std::to_string(line) + ": " + what;
}

std::string span_text(const predicted_helix& h) { return std::to_string(h.first) + ".." + std::to_string(h.last); }

// Lines "header\tfirst\tlast\torientation", blank lines skipped; the error names the first
// line that does not parse or holds no helix (first below 1, last before first).
std::string read_predictions(const std::string& path, prediction_table& table) {
    table.path = path;
    std::ifstream in;
    if (std::string error = open_lines(in, path); !error.empty()) return error;
    std::string text;
    // The counter moves on for blank lines as well, so a message gives the line number an editor
    // shows.
    for (std::size_t line = 1;; ++line) {
        const line_read got = read_bounded_line(in, text);
        if (got == line_read::end) break;
        if (got == line_read::too_long) return line_error(path, line, line_too_long());
        // The carriage return is in the set so that an empty line with a Windows line ending
        // counts as blank.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::istringstream fields(text);
        std::string header;
        std::string orientation;
        predicted_helix h;
        // The header runs to the first tab and may hold spaces; the numbers may follow any
        // whitespace. "P1\t5\t25\ti-o" gives the header P1, residues 5 to 25 and then the
        // orientation i-o.
        if (!std::getline(fields, header, '\t') || !(fields >> h.first >> h.last))
            return line_error(path, line, "expected a header, the first and the last residue, tab-separated");
        if (h.first < 1) return line_error(path, line, "helix " + span_text(h) + ": residues are numbered from 1");
        if (h.last < h.first) return line_error(path, line, "helix " + span_text(h) + " is reversed (last before first)");
        // A missing orientation is no error: the string stays empty and the helix has none.
        // Reading by whitespace also drops a trailing carriage return.
        fields >> orientation;
        // is_io is false both for "o-i" and for no orientation at all, so has_orientation is
        // needed to tell the two apart.
        h.is_io = orientation == "i-o";
        h.has_orientation = orientation == "i-o" || orientation == "o-i";
        table.helices[header].push_back({h, line});
    }
    // The loop also ends when reading fails, and bad() separates that from a normal end of the
    // file.
    return in.bad() ? path + ": cannot be read" : "";
}

// The helices given for a record in the order of their first residue, whatever the order
// of their lines. The error names a helix that reaches beyond the residues, or one that lies
// within another (a repeat included): where two helices share residues the shared stretch
// is split in the middle, which leaves nothing sound of a helix lying within another.
std::string given_helices(const prediction_table& table, const topology_record& record,
                          std::vector<predicted_helix>& helices) {
    helices.clear();
    const auto found = table.helices.find(record.header);
    // A record without lines in the table is no error; it is scored as having no predicted helix.
    if (found == table.helices.end()) return "";
    // Sorted as a copy, because the table is const and keeps its line order for
    // unmatched_headers_warning.
    std::vector<given_helix> given = found->second;
    // Equal starts are ordered by their end, and the stable sort keeps exact repeats in line
    // order, so the message blames the later line and points back to the earlier one.
    std::ranges::stable_sort(given, [](const given_helix& a, const given_helix& b) {
        return a.helix.first != b.helix.first ? a.helix.first < b.helix.first : a.helix.last < b.helix.last;
    });
    for (std::size_t k = 0; k < given.size(); ++k) {
        const given_helix& h = given[k];
        // Residues are numbered from 1, so a helix may end exactly at the record's length: in a
        // record of 100 residues 80..100 is accepted and 80..101 is refused.
        if (h.helix.last > std::ssize(record.residues))
            return line_error(table.path, h.line,
                              "helix " + span_text(h.helix) + " reaches beyond the " + std::to_string(record.residues.size()) + " residues of " +
                                  record.header);
        if (k == 0) continue;
        // Comparing with the neighbour is enough. Every pair already passed has rising starts and
        // rising ends, so the helix just before reaches farthest of all the earlier ones.
        const given_helix& before = given[k - 1];
        // Sorted, a helix lies within the one before it, or that one within it when both begin alike.
        const bool after_within = h.helix.last <= before.helix.last;
        // After 5..25, the helix 10..20 ends no later and is the inner one. Of 5..20 and 5..25 the
        // first is the inner one, because both begin alike. The pair 5..25 and 20..40 only
        // overlaps and passes.
        if (after_within || h.helix.first == before.helix.first) {
            const given_helix& inner = after_within ? h : before;
            const given_helix& outer = after_within ? before : h;
            return line_error(table.path, inner.line,
                              "helix " + span_text(inner.helix) + " lies within helix " + span_text(outer.helix) +
                                  " of line " + std::to_string(outer.line) + " (" + record.header + ")");
        }
    }
    for (const given_helix& h : given) helices.push_back(h.helix);
    return "";
}

// The warning for the headers of the --predictions file that name no record: how many,
// and the first of them in the file. Empty when every header names one.
std::string unmatched_headers_warning(const prediction_table& table, const std::vector<topology_record>& records) {
    // The set holds views into the records' headers, so the records must stay unchanged while it
    // is in use.
    std::set<std::string_view> headers;
    for (const topology_record& record : records) headers.insert(record.header);
    std::size_t unmatched = 0;
    const std::pair<const std::string, std::vector<given_helix>>* first = nullptr;
    for (const auto& entry : table.helices) {
        if (headers.contains(entry.first)) continue;
        ++unmatched;
        if (first == nullptr || entry.second.front().line < first->second.front().line) first = &entry;
    }
    // No header was counted exactly when `first` was never set.
    if (first == nullptr) return "";
    return "warning: " + table.path + ": " + std::to_string(unmatched) +
           (unmatched == 1 ? " header names" : " headers name") + " no record of the topology files (the first: '" +
           first->first + "', line " + std::to_string(first->second.front().line) + ")";
}

// The outcomes with the in-process prediction, or with the helices given (`given`).
std::string outcomes_for(const std::vector<topology_record>& records, const matrix_set& matrices,
                         const prediction_table* given, const eval_command_line& line, unsigned threads,
                         std::vector<record_outcome>& outcomes) {
    // The pointer chooses the source of the helices: null predicts with the matrices, otherwise
    // the matrices are not touched.
    if (given == nullptr) {
        outcomes = evaluate_records(matrices, records, line.settings.min_len, line.settings.max_len, threads);
        return "";
    }
    outcomes.clear();
    std::vector<predicted_helix> helices;
    for (const auto& record : records) {
        if (std::string error = given_helices(*given, record, helices); !error.empty()) return error;
        // split_shared_ends gets helices in residue order with none inside another, which
        // given_helices has just made sure of. One outcome is added per record, in record order,
        // as records_tsv needs.
        outcomes.push_back(score_record(record, split_shared_ends(helices)));
    }
    return "";
}

// No output may be one of the inputs, or another output, by any name or link.
std::string output_refusal(const eval_command_line& line, const tool_streams& streams) {
    std::vector<file_use> inputs;
    for (const auto& f : line.files) inputs.push_back(named_file("topology file " + f, f));
    inputs.push_back(named_file("--matrix file " + line.matrix_path, line.matrix_path));
    inputs.push_back(named_file("--predictions file " + line.predictions_path, line.predictions_path));
    inputs.push_back(named_file("--signal-model file " + line.signal_path, line.signal_path));
    inputs.push_back(named_file("--model file " + line.model_path, line.model_path));
    // The fold models are read later under names derived from the folder, so they count as inputs
    // although none is named on the command line.
    if (line.learned && line.cv) {
        for (std::size_t f = 0; f < line.files.size(); ++f) {
            const std::string path = fold_model_path(line.model_dir, f);
            inputs.push_back(named_file("fold model " + path, path));
        }
    }
    // Standard output is listed because it may be redirected into one of the inputs or into the
    // --tsv or --records file.
    std::vector<file_use> outputs{standard_stream("standard output", streams.out_fd),
                                  named_file("--tsv file " + line.tsv_path, line.tsv_path),
                                  named_file("--records file " + line.records_path, line.records_path)};
    // Only a folder named by the user is checked; the temporary one is newly created in run_cv
    // after this test. All three names of each fold are listed, even when the signal or curve file
    // will not be written.
    if (line.cv && !line.matrix_dir.empty()) {
        for (std::size_t f = 0; f < line.files.size(); ++f) {
            const fold_files written = fold_file_paths(line.matrix_dir, f);
            for (const std::string& path : {written.matrix, written.signal, written.curve})
                outputs.push_back(named_file("fold file " + path, path));
        }
    }
    return same_file_refusal(inputs, outputs);
}

// A matrix, signal-peptide or learned model file named for the run (or a fold model of
// --model-dir) that does not exist: refused before any figure is written.
std::string missing_model_file(const eval_command_line& line) {
    // With --cv each topology file needs its own fold model, and the first one missing is
    // reported.
    if (line.learned && line.cv) {
        for (std::size_t f = 0; f < line.files.size(); ++f)
            if (std::string missing = missing_named_file("fold model", fold_model_path(line.model_dir, f)); !missing.empty())
                return missing;
        return {};
    }
    // Without --model the learned model is looked up later, so only the matrix file, which helps
    // to locate it, is tested further down.
    if (line.learned && !line.model_path.empty()) return missing_named_file("model file", line.model_path);
    // The matrix method trains its own matrices and signal models under --cv, so there is nothing
    // to look for.
    if (line.cv) return {};
    if (!line.matrix_path.empty())
        if (std::string missing = missing_named_file("matrix file", line.matrix_path); !missing.empty()) return missing;
    if (line.signal_peptides && !line.signal_path.empty()) return missing_named_file("signal-peptide file", line.signal_path);
    return {};
}

int run_plain(const eval_output& out, const eval_command_line& line, unsigned threads) {
    matrix_set matrices;
    prediction_table given;
    if (!line.predictions_path.empty()) {
        if (const std::string error = read_predictions(line.predictions_path, given); !error.empty()) return out.fail(error);
    } else if (std::string error; !load_matrices(line.matrix_path, out.streams.err_fd, matrices, error)) {
        return out.fail(error);
    }
    const prediction_table* table = line.predictions_path.empty() ? nullptr : &given;
    signal_model_read signal;
    if (line.signal_peptides) {
        // Without --signal-model the file is located from the matrix path.
        signal = read_signal_peptide_file(line.signal_path.empty() ? locate_signal_file(line.matrix_path)
                                                                   : line.signal_path);
        if (!signal.error.empty()) return out.fail(signal.error);
    }
    signal_totals all_calls;
    std::string text;
    std::string tsv = totals_tsv_header();
    std::vector<topology_record> all;
    std::vector<record_outcome> all_outcomes;
    for (const auto& path : line.files) {
        const topology_file file = read_topology_file(path);
        if (!file.error.empty()) return out.fail(file.error);
        signal_evaluation with_signal;
        if (line.signal_peptides)
            with_signal = evaluate_with_signal_peptides(matrices, signal.model, file.records, line.settings.min_len,
                                                        line.settings.max_len, threads);
        // Empty without --signal-peptides, in which case outcomes_for fills it; with the switch
        // the outcomes already leave the signal peptides out.
        std::vector<record_outcome> outcomes = with_signal.outcomes;
        if (!line.signal_peptides) {
            const std::string error = outcomes_for(file.records, matrices, table, line, threads, outcomes);
            if (!error.empty()) return out.fail(error);
        }
        const std::string name = std::filesystem::path(path).filename().string();
        text += totals_text(name, sum_outcomes(outcomes));
        if (line.signal_peptides) text += signal_totals_text(with_signal.signal);
        // Runs without the switch as well, but the sum is printed only with it.
        all_calls = sum_signal_totals({all_calls, with_signal.signal});
        tsv += totals_tsv_row(name, sum_outcomes(outcomes));
        // Records and outcomes are appended in the same step, which keeps their indexes equal for
        // records_tsv.
        all.insert(all.end(), file.records.begin(), file.records.end());
        all_outcomes.insert(all_outcomes.end(), outcomes.begin(), outcomes.end());
    }
    // Has to wait until all files are read, since a header unknown to the first file may name a
    // record in a later one.
    if (table != nullptr)
        if (const std::string warning = unmatched_headers_warning(given, all); !warning.empty()) out.warn(warning);
    // With a single file the total would only repeat its row. The total is pooled over all
    // records, so a large file weighs more in it than a small one.
    if (line.files.size() > 1) {
        text += totals_text("all files", sum_outcomes(all_outcomes));
        if (line.signal_peptides) text += signal_totals_text(all_calls);
        tsv += totals_tsv_row("all", sum_outcomes(all_outcomes));
    }
    // The figures go out before the files are written, so they have been shown even if --tsv or
    // --records then fails.
    if (!out.figures(text)) return failure_status;
    if (!line.tsv_path.empty() && !write_file(line.tsv_path, tsv)) return out.fail("cannot write " + line.tsv_path);
    if (!line.records_path.empty() && !write_file(line.records_path, records_tsv(all, all_outcomes)))
        return out.fail("cannot write " + line.records_path);
    return 0;
}

// What a temporary fold directory holds, then the directory itself.
std::vector<std::string> temporary_files(const cv_request& request) {
    std::vector<std::string> paths;
    for (std::size_t f = 0; f < request.files.size(); ++f) {
        const fold_files files = fold_file_paths(request.matrix_dir, f);
        paths.insert(paths.end(), {files.matrix, files.signal, files.curve});
    }
    // The folder comes last because a directory can be removed by itself only once it is empty.
    // Three topology files give 9 file names and the folder, 10 paths in all.
    paths.push_back(request.matrix_dir);
    return paths;
}

int run_cv(const eval_output& out, const eval_command_line& line, unsigned threads) {
    // A copy of the command line's values, since matrix_dir may be filled in below. The lambda
    // holds the request by reference and so sees that change.
    cv_request request{line.files,  line.settings, line.curve_shares, line.matrix_dir, threads, line.signal_peptides,
                       line.signal_settings};
    // A refused thread ends the folds like any failure of theirs, the temporary folder removed.
    const auto validate = [&] {
        // Left to the handler in eval_main, the exception would jump past the remove_all below.
        try {
            return cross_validate(request);
        } catch (const thread_start_failure& failure) {
            return cv_result{{}, failure.message};
        }
    };
    cv_result result;
    if (request.matrix_dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quilon-eval-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the string's own writable buffer;
        // afterwards `pattern` holds the real path.
        if (mkdtemp(pattern.data()) == nullptr) return out.fail("cannot make a temporary directory");
        request.matrix_dir = pattern;
        // Built only after matrix_dir is set, because the list of paths is derived from it. The
        // object lives to the end of this block and so spans both the validation and the removal.
        const signal_cleanup cleanup(temporary_files(request));
        result = validate();
        // Reached after a failed validation too, because errors come back inside the result.
        std::filesystem::remove_all(pattern);
    } else {
        result = validate();
    }
    // Tested before the folds are used: after a failure the result can still hold the folds
    // finished earlier.
    if (!result.error.empty()) return out.fail(result.error);
    if (!out.figures(cv_text(result))) return failure_status;
    if (!line.tsv_path.empty() && !write_file(line.tsv_path, cv_tsv(result))) return out.fail("cannot write " + line.tsv_path);
    return 0;
}

int run_learned(const eval_output& out, const eval_command_line& line, unsigned threads) {
    std::unique_ptr<learned_topology_model> model;
    std::string error;
    if (!line.cv) {
        // The matrix file is not loaded here; its location only serves to find the learned model
        // beside it when --model is absent.
        const matrix_location location = locate_matrix_file(!line.matrix_path.empty(), line.matrix_path);
        if (!(model = load_learned(line.model_path, location.file_name, error))) return out.fail(error);
    }
    std::vector<learned_fold> folds;
    std::vector<topology_record> all;
    std::vector<record_outcome> all_outcomes;
    for (std::size_t f = 0; f < line.files.size(); ++f) {
        const topology_file file = read_topology_file(line.files[f]);
        if (!file.error.empty()) return out.fail(file.error);
        // The model is replaced for each file, so one is held at a time. File f is paired with
        // fold f by position alone, so the files have to be given in the order in which the folds
        // were trained.
        if (line.cv && !(model = load_learned(fold_model_path(line.model_dir, f), "", error))) return out.fail(error);
        folds.push_back({std::filesystem::path(line.files[f]).filename().string(),
                         evaluate_learned(*model, file.records, threads)});
        all.insert(all.end(), file.records.begin(), file.records.end());
        // The reference points into `folds` and would dangle after the next push_back, so it is
        // used up within this turn.
        const std::vector<record_outcome>& outcomes = folds.back().evaluation.outcomes;
        all_outcomes.insert(all_outcomes.end(), outcomes.begin(), outcomes.end());
    }
    if (!out.figures(line.cv ? learned_cv_text(folds) : learned_files_text(folds))) return failure_status;
    // The label of the total differs because under --cv the summed records were predicted by
    // different models.
    if (!line.tsv_path.empty() && !write_file(line.tsv_path, learned_tsv(folds, line.cv ? "pooled" : "all")))
        return out.fail("cannot write " + line.tsv_path);
    if (!line.records_path.empty() && !write_file(line.records_path, records_tsv(all, all_outcomes)))
        return out.fail("cannot write " + line.records_path);
    return 0;
}

}  // namespace

int eval_main(const std::vector<std::string>& args, std::string_view program, const tool_streams& streams) {
    const eval_output out{std::string(program), streams};
    eval_command_line line;
    const std::string error = parse_command_line(args, line);
    // Tested before the error, so a help or version request already stored when parsing stopped
    // still gets its answer and status 0.
    if (line.help) return write_all(streams.out_fd, usage()) ? 0 : failure_status;
    if (line.version) return write_all(streams.out_fd, version_line(program)) ? 0 : failure_status;
    if (!error.empty()) {
        write_all(streams.err_fd, out.program + ": " + error + "\n" + try_help_line(program));
        return usage_status;
    }
    // Has to come before the runs, because opening an output that is also an input would destroy
    // it.
    if (const std::string refusal = output_refusal(line, streams); !refusal.empty()) {
        write_all(streams.err_fd, out.program + ": " + refusal + "\n");
        return usage_status;
    }
    if (const std::string missing = missing_model_file(line); !missing.empty()) {
        write_all(streams.err_fd, out.program + ": " + missing + "\n");
        return usage_status;
    }
    const auto threads = static_cast<unsigned>(thread_count(static_cast<int>(line.threads)));
    // Catches a thread that cannot be started in the plain and learned runs; run_cv turns the same
    // failure into a result of its own.
    try {
        if (line.learned) return run_learned(out, line, threads);
        return line.cv ? run_cv(out, line, threads) : run_plain(out, line, threads);
    } catch (const thread_start_failure& failure) {
        return out.fail(failure.message);
    }
}

}  // namespace quilon::tools
