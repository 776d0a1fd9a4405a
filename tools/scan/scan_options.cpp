/*
 * Turns the arguments of a scan into a scan_options value and an error text, without printing
 * anything. The table ties each spelling to an id; the arguments are split by that table, and each
 * option goes to apply_option, which checks its value and stores it. A rule that involves two
 * options is checked only after that. File names are stored without being opened, and options
 * meant for the method not chosen are accepted without a message.
 */
#include "scan/scan_options.h"

#include <array>
#include <charconv>

#include "common/command_line.h"

namespace quilon::tools {
namespace {

// An id such as matrix can share its name with a scan_method value because scan_method is an enum
// class, whose values are written with their scope.
enum option_id : int {
    method, model, probabilities, matrix, min_len, max_len, format, output, threads, plots, signal_peptides,
    signal_model, progress, no_progress, help, version
};

// The last field is the id that apply_option switches on. A new option needs an enumerator, a row
// here, a larger array size, a case in apply_option and a line in scan_usage.
constexpr std::array<option_definition, 16> option_table{{
    {"method", '\0', option_value::required, method},
    {"model", '\0', option_value::required, model},
    {"probabilities", '\0', option_value::none, probabilities},
    {"matrix", 'm', option_value::required, matrix},
    {"min-len", '\0', option_value::required, min_len},
    {"max-len", '\0', option_value::required, max_len},
    {"format", 'f', option_value::required, format},
    {"output", 'o', option_value::required, output},
    {"threads", 't', option_value::required, threads},
    {"plots", '\0', option_value::required, plots},
    {"signal-peptides", '\0', option_value::none, signal_peptides},
    {"signal-model", '\0', option_value::required, signal_model},
    {"progress", '\0', option_value::none, progress},
    {"no-progress", '\0', option_value::none, no_progress},
    {"help", 'h', option_value::none, help},
    {"version", 'V', option_value::none, version},
}};

// A whole decimal number within [low, high]; false for anything else.
bool parse_bounded(std::string_view text, long low, long high, long& value) {
    const char* end = text.data() + text.size();
    // from_chars takes no leading blank or plus sign and stops at the first character that does
    // not belong to the number, so "8x" leaves stop before end and is refused; a number too large
    // for long sets failure. With the bounds 0 and 1024 of --threads, "1024" passes while "1025"
    // and "-1" do not. value may be changed even when the result is false, so callers use it only
    // after true.
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && stop == end && !text.empty() && value >= low && value <= high;
}

// Callers pass the long name from the table, so a bad value given with -t is reported under
// '--threads'.
std::string number_error(std::string_view option, long low, long high) {
    return "option '--" + std::string(option) + "' needs a whole number from " + std::to_string(low) + " to " +
           std::to_string(high);
}

bool parse_format(std::string_view text, output_format& chosen) {
    // The spelling comes from format_name and must match exactly, case included. A format missing
    // from this list cannot be chosen; the error text in apply_option and scan_usage repeat the
    // names by hand. chosen is left alone when nothing matches.
    for (output_format candidate : {output_format::tsv, output_format::gff3, output_format::three_line,
                                    output_format::jsonl, output_format::summary}) {
        if (format_name(candidate) == text) {
            chosen = candidate;
            return true;
        }
    }
    return false;
}

// Applies one option; the error text, empty on success.
std::string apply_option(const given_option& given, scan_options& options) {
    const std::string& value = given.value;
    long number = 0;
    switch (given.definition->id) {
        case method:
            if (value == "learned") options.method = scan_method::learned;
            else if (value == "matrix") options.method = scan_method::matrix;
            else return "unknown method '" + value + "' (use learned or matrix)";
            return {};
        case model:
            // An empty model_file stands for the default model, so an empty name is refused here
            // instead of quietly selecting that default.
            if (value.empty()) return "option '--model' needs a file name";
            options.model_file = value;
            return {};
        case probabilities:
            options.probabilities = true;
            return {};
        case matrix:
            // The flag keeps an empty name given by the user apart from no --matrix at all.
            options.matrix_given = true;
            options.matrix_file = value;
            return {};
        case min_len:
        case max_len:
            // Only the single value is checked here, since the option for the other length may
            // still follow. The range check also comes before the cast to 32 bits.
            if (!parse_bounded(value, shortest_helix_bound, longest_helix_bound, number))
                return number_error(given.definition->long_name, shortest_helix_bound, longest_helix_bound);
            (given.definition->id == min_len ? options.min_len : options.max_len) = static_cast<std::int32_t>(number);
            return {};
        case format:
            if (!parse_format(value, options.format))
                return "unknown format '" + value + "' (use tsv, gff3, 3line, jsonl or summary)";
            return {};
        case output:
            options.output_file = value;
            return {};
        case threads:
            // 0 is stored as it is; neither the number of cores nor the limit of threads per core
            // is looked at here.
            if (!parse_bounded(value, 0, most_threads, number)) return number_error(given.definition->long_name, 0, most_threads);
            options.threads = static_cast<int>(number);
            return {};
        case plots:
            if (value.empty()) return "option '--plots' needs a directory name";
            options.plots_dir = value;
            return {};
        case signal_peptides:
            options.signal_peptides = true;
            return {};
        case signal_model:
            if (value.empty()) return "option '--signal-model' needs a file name";
            // Naming the file is enough to turn the search on. No option sets the flag back to
            // false, so the order of the two signal options does not matter.
            options.signal_peptides = true;
            options.signal_model_file = value;
            return {};
        case progress:
        case no_progress:
            // Both options set the same field, so the last one applied decides; with neither, it
            // stays automatic.
            options.progress = given.definition->id == progress ? progress_display::on : progress_display::off;
            return {};
        case help:
            options.help = true;
            return {};
        case version:
            options.version = true;
            return {};
        default:
            return {};
    }
}

}  // namespace

scan_option_parse parse_scan_options(const std::vector<std::string>& args) {
    scan_option_parse result;
    // The lambda writes straight into result.options, so options applied before an error keep
    // their effect there.
    split_command_line line = apply_options(
        args, option_table, [&](const given_option& given) { return apply_option(given, result.options); });
    result.error = line.error;
    // The lengths are compared only now because they may come in either order: with "--max-len 15
    // --min-len 12", a check after the first option would set 15 against the default minimum of 17
    // and refuse a valid pair. "--max-len 15" alone is refused for that reason. An earlier error
    // is kept rather than replaced.
    if (result.error.empty() && result.options.min_len > result.options.max_len)
        result.error = "--min-len " + std::to_string(result.options.min_len) + " is longer than --max-len " +
                       std::to_string(result.options.max_len);
    result.options.inputs = std::move(line.operands);
    // Gives callers at least one input to go through, so standard input needs no case of its own
    // for an empty list.
    if (result.options.inputs.empty()) result.options.inputs.push_back("-");
    return result;
}

// The limits and defaults in this text are typed in, not taken from the constants: 17 and 35
// repeat scan_options, and 4 per core repeats most_threads_per_core. Change them together.
std::string scan_usage(std::string_view program) {
    const std::string name(program);
    return "Usage: " + name + " [OPTION]... [FILE]...\n"
           "Predict the transmembrane helices and the topology of every protein in FILEs\n"
           "(FASTA, EMBL/UniProt or GenBank, plain or gzip-compressed).\n"
           "With no FILE, or when FILE is -, read standard input.\n"
           "\n"
           "      --method NAME    learned: the learned model finds signal peptides and helices\n"
           "                       (default); matrix: the program's matrices, as quilon predicts\n"
           "      --model FILE     the learned model file (default: topology_model.txt beside the\n"
           "                       matrix file, else in $QUILONDIR, else the installed one)\n"
           "      --probabilities  with the learned model and jsonl: every residue's probabilities\n"
           "  -m, --matrix FILE    matrix file (default: matrix.tab in the current directory,\n"
           "                       else $QUILONDIR/matrix.tab, else the installed one); the\n"
           "                       learned model file is looked for beside it\n"
           "      --min-len N      matrix method: minimal helix length, 11 to 40 (default 17)\n"
           "      --max-len N      matrix method: maximal helix length, 11 to 40 (default 35)\n"
           "  -f, --format FORMAT  tsv, gff3, 3line, jsonl or summary (default tsv)\n"
           "  -o, --output FILE    write the predictions to FILE (default: standard output)\n"
           "  -t, --threads N      predict with N threads; 0 uses every core (default 0; at most\n"
           "                       4 per core are used)\n"
           "      --plots DIR      write a plot (SVG) of every sequence into DIR: the learned\n"
           "                       model's probabilities and topology, or the matrix scores\n"
           "      --signal-peptides  matrix method: find signal peptides first, report them and\n"
           "                       leave their residues out of the helix search (the learned\n"
           "                       model always reports them)\n"
           "      --signal-model FILE  the signal-peptide file (implies --signal-peptides; default:\n"
           "                       signal_peptide.tab beside the matrix file, else in $QUILONDIR,\n"
           "                       else the installed one)\n"
           "      --progress       show a progress line on standard error (the default when\n"
           "                       standard error is a terminal); --no-progress: never\n"
           "  -h, --help           show this help and exit\n"
           "  -V, --version        show the version and exit\n"
           "\n"
           "The output is the same for every number of threads.\n"
           "Exit status: 0 when every file was read, 1 after a failure, 2 for a wrong command line\n"
           "or an output that would overwrite an input.\n";
}

}  // namespace quilon::tools
