// The fatal stop hands its report to the installed handler; the default handler writes the
// line and ends the process with status 42.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "text/fatal_stop.h"

namespace quilon::test {
namespace {

// Owns copies of the label and the line as strings, so the values can still be read after the
// handler's report is gone and the exception has reached the test.
struct caught_stop {
    int code;
    std::string label;
    int system_error;
    std::string line;
};

// Leaves the stop by an exception, so control comes back to the test instead of going on to the
// default handler, which would end the process.
void throw_report(const fatal_report& report) {
    throw caught_stop{report.code, std::string(report.label), report.system_error, std::string(report.line)};
}

// Does nothing and returns, which is the case where the stop has to end the process without the
// handler's help.
void return_at_once(const fatal_report&) {}

// Installs a handler for one test and brings back the one before.
struct installed {
    // Filled from the return value of set_fatal_handler, so installing and remembering are one
    // step and the destructor can undo it even when an exception passes through.
    fatal_handler previous;
    explicit installed(fatal_handler handler) : previous(set_fatal_handler(handler)) {}
    ~installed() { set_fatal_handler(previous); }
};

TEST(FatalStop, HandlerIsGivenTheWholeReport) {
    const installed guard(throw_report);
    try {
        fatal_stop(error_open_read, "file `x'", ENOENT);
        FAIL() << "the stop returned";
    } catch (const caught_stop& stop) {
        EXPECT_EQ(stop.code, error_open_read);
        EXPECT_EQ(stop.label, "file `x'");
        EXPECT_EQ(stop.system_error, ENOENT);
        // Only the start is compared, by searching at position 0, because the hexadecimal digits
        // after "at" are not fixed.
        EXPECT_EQ(stop.line.rfind(invocation_name() + ": cannot open file `x' for reading (No such file or directory) "
                                  "(error #442 at ", 0), 0u) << stop.line;
        EXPECT_EQ(stop.line.back(), '\n');
    }
}

TEST(FatalStop, InstallingReturnsTheHandlerBeforeAndNullBringsBackTheDefault) {
    const installed guard(throw_report);
    // Each call returns what the call before it installed. The last one puts throw_report back, so
    // the guard still finds the state it set up.
    EXPECT_EQ(set_fatal_handler(return_at_once), throw_report);
    EXPECT_EQ(set_fatal_handler(nullptr), return_at_once);
    EXPECT_EQ(set_fatal_handler(throw_report), nullptr);
}

TEST(FatalStopDeathTest, DefaultHandlerWritesTheLineAndExits) {
    EXPECT_EXIT(fatal_stop(error_sign_or_digit, "Input"), testing::ExitedWithCode(fatal_exit_status),
                "^: sign or digit expected \\(error #552 at [0-9a-f]+\\)\n$");
}

// The handler is installed inside the statement, which EXPECT_EXIT runs in a child process, so
// nothing has to be restored here.
TEST(FatalStopDeathTest, HandlerThatReturnsLeavesTheStopToTheDefault) {
    EXPECT_EXIT(
        {
            set_fatal_handler(return_at_once);
            fatal_stop(error_writing, "Output", EBADF);
        },
        testing::ExitedWithCode(fatal_exit_status),
        "^: error when writing to Output \\(Bad file descriptor\\) \\(error #466 at [0-9a-f]+\\)\n$");
}

}  // namespace
}  // namespace quilon::test
