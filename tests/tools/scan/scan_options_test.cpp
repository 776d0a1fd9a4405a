/*
 * Runs parse_scan_options on two tables of command lines, without starting the scanner. Accepted
 * lines are compared with a full set of expected options, built by changing only what the line
 * should change from the defaults; refused lines are compared with the exact error message. A new
 * option needs a row in the tables and, if it has a field of its own, a comparison in the first
 * test.
 */
#include <gtest/gtest.h>

#include "scan/scan_options.h"

namespace quilon::tools {
namespace {

struct accepted_case {
    std::vector<std::string> args;
    scan_options expected;
};

// Starts from the defaults with "-" as the only input, which is what a line without file names
// must give. The parameter is a plain function pointer, so the lambdas passed in cannot capture
// anything.
scan_options with(void (*change)(scan_options&)) {
    scan_options options;
    options.inputs = {"-"};
    change(options);
    return options;
}

TEST(ScanOptions, AcceptedCommandLines) {
    // Some rows fix a rule: 11 and 40 are both inside the length range, the last of two --format
    // options wins, and after "--" even "--help" is an input. In "-mm.tab" the first m is the
    // option and "m.tab" its value.
    const std::vector<accepted_case> cases = {
        {{}, with([](scan_options&) {})},
        {{"a.fa", "-", "b.fa.gz"}, with([](scan_options& o) { o.inputs = {"a.fa", "-", "b.fa.gz"}; })},
        {{"--matrix", "m.tab", "x"}, with([](scan_options& o) { o.matrix_given = true; o.matrix_file = "m.tab"; o.inputs = {"x"}; })},
        {{"--matrix=m.tab"}, with([](scan_options& o) { o.matrix_given = true; o.matrix_file = "m.tab"; })},
        {{"-m", "m.tab"}, with([](scan_options& o) { o.matrix_given = true; o.matrix_file = "m.tab"; })},
        {{"-mm.tab"}, with([](scan_options& o) { o.matrix_given = true; o.matrix_file = "m.tab"; })},
        {{"--min-len", "11", "--max-len=40"}, with([](scan_options& o) { o.min_len = 11; o.max_len = 40; })},
        {{"--min-len", "20"}, with([](scan_options& o) { o.min_len = 20; })},
        {{"--format", "gff3"}, with([](scan_options& o) { o.format = output_format::gff3; })},
        {{"-f", "3line"}, with([](scan_options& o) { o.format = output_format::three_line; })},
        {{"--format=jsonl", "--format=tsv"}, with([](scan_options& o) { o.format = output_format::tsv; })},
        {{"-o", "out.tsv", "--threads", "4"}, with([](scan_options& o) { o.output_file = "out.tsv"; o.threads = 4; })},
        {{"-t0"}, with([](scan_options&) {})},
        {{"--plots", "svg"}, with([](scan_options& o) { o.plots_dir = "svg"; })},
        {{"--help"}, with([](scan_options& o) { o.help = true; })},
        {{"-V"}, with([](scan_options& o) { o.version = true; })},
        {{"--", "--help", "-x"}, with([](scan_options& o) { o.inputs = {"--help", "-x"}; })},
        {{"--output", "-"}, with([](scan_options& o) { o.output_file = "-"; })},
    };
    // The options are compared field by field, so a field not listed here could differ unnoticed.
    // The label prints the arguments, since a line number alone would not tell which row failed.
    for (const accepted_case& c : cases) {
        const scan_option_parse parsed = parse_scan_options(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        ASSERT_EQ(parsed.error, "") << label;
        const scan_options& got = parsed.options;
        const scan_options& want = c.expected;
        EXPECT_EQ(got.matrix_given, want.matrix_given) << label;
        EXPECT_EQ(got.matrix_file, want.matrix_file) << label;
        EXPECT_EQ(got.min_len, want.min_len) << label;
        EXPECT_EQ(got.max_len, want.max_len) << label;
        EXPECT_EQ(got.format, want.format) << label;
        EXPECT_EQ(got.output_file, want.output_file) << label;
        EXPECT_EQ(got.threads, want.threads) << label;
        EXPECT_EQ(got.plots_dir, want.plots_dir) << label;
        EXPECT_EQ(got.help, want.help) << label;
        EXPECT_EQ(got.version, want.version) << label;
        EXPECT_EQ(got.inputs, want.inputs) << label;
    }
}

TEST(ScanOptions, RefusedCommandLines) {
    // The numbers lie just outside the ranges: 10 and 41 for 11 to 40, -1 and 1025 for 0 to 1024.
    // "-1" after --threads is taken as its value, not as an option, and format names must match in
    // case.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"--matrix"}, "option '--matrix' requires an argument"},
        {{"-o"}, "option requires an argument -- 'o'"},
        {{"--help=yes"}, "option '--help' doesn't allow an argument"},
        {{"-hx"}, "option '-h' doesn't allow an argument"},
        {{"--min-len", "10"}, "option '--min-len' needs a whole number from 11 to 40"},
        {{"--max-len", "41"}, "option '--max-len' needs a whole number from 11 to 40"},
        {{"--max-len", "20x"}, "option '--max-len' needs a whole number from 11 to 40"},
        {{"--min-len="}, "option '--min-len' needs a whole number from 11 to 40"},
        {{"--threads", "-1"}, "option '--threads' needs a whole number from 0 to 1024"},
        {{"--threads", "1025"}, "option '--threads' needs a whole number from 0 to 1024"},
        {{"--format", "csv"}, "unknown format 'csv' (use tsv, gff3, 3line, jsonl or summary)"},
        {{"--format", "TSV"}, "unknown format 'TSV' (use tsv, gff3, 3line, jsonl or summary)"},
        {{"--plots="}, "option '--plots' needs a directory name"},
    };
    for (const auto& [args, message] : cases) {
        EXPECT_EQ(parse_scan_options(args).error, message) << ::testing::PrintToString(args);
    }
}

}  // namespace
}  // namespace quilon::tools
