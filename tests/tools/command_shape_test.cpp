// Every tool parses its command line the same way: --name value and --name=value, -h and
// --help, -V and --version, "--" ending the options, one message and a hint for an option
// it does not know; the helix lengths spelled --min-len/--max-len everywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval/eval_run.h"
#include "tools/tool_test_support.h"
#include "train/train_run.h"

namespace quilon::tools {
namespace {

// The name is both handed to the tool and expected in its messages, so it has to match the main
// function beside it.
struct tool_case {
    const char* name;
    tool_main main_function;
};

const tool_case every_tool[] = {
    {"quilon-scan", scan_main},
    {"quilon-plot", plot_main},
    {"quilon-train", train_main},
    {"quilon-eval", eval_main},
};

TEST(CommandShape, EveryToolHasHelpVersionAndTheSameErrors) {
    for (const tool_case& tool : every_tool) {
        SCOPED_TRACE(tool.name);
        for (const char* help : {"-h", "--help"}) {
            const test::tool_output r = test::run_tool(tool.main_function, tool.name, {help});
            EXPECT_EQ(r.status, 0);
            // Only the beginning is compared, so the rest of the usage text can change freely.
            EXPECT_EQ(r.out.rfind("Usage: " + std::string(tool.name) + " ", 0), 0u) << r.out;
        }
        for (const char* version : {"-V", "--version"}) {
            const test::tool_output r = test::run_tool(tool.main_function, tool.name, {version});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, std::string(tool.name) + " (Quilon) " QUILON_VERSION "\n");
        }
        const test::tool_output unknown = test::run_tool(tool.main_function, tool.name, {"--bogus", "x"});
        EXPECT_EQ(unknown.status, 2);
        // The whole error output is compared, so a second message, for instance about the "x"
        // after the unknown option, would fail the test.
        EXPECT_EQ(unknown.err, std::string(tool.name) + ": unrecognized option '--bogus'\nTry '" + tool.name +
                                   " --help' for more information.\n");
        // A known option that takes no value must refuse one; it may not ignore the "=1" and print
        // the version with status 0.
        const test::tool_output missing = test::run_tool(tool.main_function, tool.name, {"--version=1"});
        EXPECT_EQ(missing.status, 2);
        EXPECT_EQ(missing.err.rfind(std::string(tool.name) + ": option '--version' doesn't allow an argument\n", 0), 0u);
    }
}

std::string tiny_records() { return test::fixture_path("topology/tiny.3line"); }

// The trainer writes the same file whichever way its options are spelled.
TEST(CommandShape, TrainerOptionSpellingsAgree) {
    const std::vector<std::string> quick = {"--fit-iterations=0", "--calibrate=-1"};
    const auto train = [&](std::vector<std::string> args) {
        // The arguments come by value, so adding the common options in front and the file at the
        // end leaves the caller's list unchanged.
        args.insert(args.begin(), quick.begin(), quick.end());
        args.push_back(tiny_records());
        return test::run_tool(train_main, "quilon-train", args);
    };
    const test::tool_output joined = train({"--min-len=18", "--max-len=30", "--end-loop=9"});
    // Stops the test here on failure, because this output is the reference for all comparisons
    // below.
    ASSERT_EQ(joined.status, 0) << joined.err;
    // Covers values given separately or after "=", the shortened names --min and --max, and
    // another order. The last list ends in "--", so the file name that the lambda appends must
    // still be taken as an operand.
    const std::vector<std::vector<std::string>> spellings = {
        {"--min-len", "18", "--max-len", "30", "--end-loop", "9"},
        {"--min=18", "--max", "30", "--end-loop=9"},
        {"--end-loop", "9", "--min", "18", "--max-len=30", "--"},
    };
    for (const auto& args : spellings) {
        const test::tool_output r = train(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, joined.out);
    }
    // Guards the equalities above: if the trainer ignored the lengths, all spellings would agree,
    // but 19 in place of 18 has to change the output.
    const test::tool_output differs = train({"--min-len=19", "--max-len=30", "--end-loop=9"});
    EXPECT_NE(differs.out, joined.out);
}

// After "--" the word "--format" is a file name. The status is 1, for a file that cannot be
// opened, and not the 2 of a command line error.
TEST(CommandShape, OptionsEndAtDoubleDash) {
    const test::tool_output r = test::run_scan({"--", "--format"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quilon-scan: cannot open --format: No such file or directory\n");
}

// The message joins option and value with "=" even when they came as two arguments. For a list
// such as 0.1,x the whole value is shown, not just the part that failed.
TEST(CommandShape, BadValuesNameTheOptionAsGiven) {
    const test::tool_output r =
        test::run_tool(train_main, "quilon-train", {"--min-len", "short", tiny_records()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quilon-train: bad value in --min-len=short\nTry 'quilon-train --help' for more information.\n");
    const test::tool_output e = test::run_tool(eval_main, "quilon-eval", {"--curve=0.1,x", "--cv", "a", "b"});
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err.rfind("quilon-eval: bad value in --curve=0.1,x\n", 0), 0u) << e.err;
}

}  // namespace
}  // namespace quilon::tools
