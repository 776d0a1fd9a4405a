/*
 * Checks console and file text handling on real descriptors: field widths, line reading, going
 * back to a mark, typed answers, opening files and turning text into numbers. Most tests build a
 * console over a temporary directory, call the text functions in sequence and compare the returned
 * values or the bytes found in the output file. Reading keeps its place between calls, so the
 * order of read, skip and mark calls is part of what is tested. Expected stops run inside
 * EXPECT_EXIT, in a child process, so the reading state in the test itself does not move.
 */
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "text/fatal_stop.h"
#include "text/console_answers.h"
#include "text/number_text.h"
#include "text/text_file.h"
#include "text/text_input.h"
#include "text/text_output.h"
#include "support/run_binary.h"

namespace quilon {
namespace {

using test::read_file;
using test::temp_dir;
using test::write_file;

// A console whose input is the given bytes and whose output goes to a file.
struct console_fixture {
    // Declared before the console, so it is built first and removed last; the constructor needs
    // its path to create both files.
    temp_dir dir;
    console con;
    explicit console_fixture(const std::string& input = "") {
        write_file(dir.path / "in", input);
        // The input is written before it is opened, and the output file is created or emptied, so
        // output() can read it even when nothing has been written.
        open_console(con, ::open((dir.path / "in").c_str(), O_RDONLY),
                     ::open((dir.path / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    }
    // Reads the file itself, so it shows only what has already left the buffer of the console's
    // output.
    std::string output() { return read_file(dir.path / "out"); }
};

// A width is a minimum for integers and an exact size for texts. "abcdef" in 3 becomes "abc" and
// "ab" in 5 gets three blanks in front, while 123456 in 3 keeps all its digits. Without a width
// nothing is padded or cut.
TEST(FieldWidths, TextsAreCutIntegersGrow) {
    console_fixture fx;
    text_file& out = fx.con.output;
    write_text(out, "abcdef", 3);
    write_text(out, "ab", 5);
    write_int(out, -42, 5);
    write_int(out, 123456, 3);
    write_char(out, 'x', 3);
    write_text(out, "plain");
    write_int(out, -7);
    write_line_end(out);
    EXPECT_EQ(fx.output(), "abc   ab  -42123456  xplain-7\n");
}

TEST(FieldWidths, EachStatementReachesTheFileAtItsEnd) {
    console_fixture fx;
    write_text(fx.con.output, "prompt : ");
    // The text is still held back at this point; end_statement is what brings it to the file, even
    // without a line end.
    EXPECT_EQ(fx.output(), "");
    end_statement(fx.con.output);
    EXPECT_EQ(fx.output(), "prompt : ");
}

// After "ab" the input is at its end, but the line was never finished, so one skip_line is
// accepted as its line end. The second has nothing left to pass and stops with error 454.
TEST(TextInput, UnfinishedLastLineAllowsOneSkip) {
    console_fixture fx("ab");
    text_file& in = fx.con.input;
    EXPECT_EQ(read_line(in), "ab");
    EXPECT_TRUE(at_file_end(in));
    skip_line(in);
    EXPECT_EXIT(skip_line(in), testing::ExitedWithCode(fatal_exit_status),
                "attempt to read past end of Input \\(error #454 at [0-9a-f]+\\)");
}

// Here the line feed finishes the line, and the one skip uses it up. No empty line follows it, so
// the next skip is already past the end.
TEST(TextInput, FinishedLastLineAllowsNoFurtherSkip) {
    console_fixture fx("ab\n");
    text_file& in = fx.con.input;
    EXPECT_EQ(read_line(in), "ab");
    skip_line(in);
    EXPECT_TRUE(at_file_end(in));
    EXPECT_EXIT(skip_line(in), testing::ExitedWithCode(fatal_exit_status), "error #454");
}

// Without any bytes the end is reached at once, yet one skip is still accepted, as for any
// unfinished last line. Reading after that skip stops.
TEST(TextInput, EmptyDataIsOneUnfinishedEmptyLine) {
    console_fixture fx("");
    text_file& in = fx.con.input;
    EXPECT_TRUE(at_file_end(in));
    skip_line(in);
    EXPECT_EXIT(read_line(in), testing::ExitedWithCode(fatal_exit_status), "error #454");
}

// read_char hands out the line end as a blank and moves on to the next line, so the following
// read_line starts at "b". The carriage return stays in the text because only the line feed ends a
// line.
TEST(TextInput, LineEndReadsAsBlankAndCrIsOrdinary) {
    console_fixture fx("a\nb\r\n");
    text_file& in = fx.con.input;
    EXPECT_EQ(read_char(in), 'a');
    EXPECT_TRUE(at_line_end(in));
    EXPECT_EQ(read_char(in), ' ');
    EXPECT_EQ(read_line(in), "b\r");
    skip_line(in);
    EXPECT_TRUE(at_file_end(in));
    EXPECT_EXIT(read_char(in), testing::ExitedWithCode(fatal_exit_status), "error #454");
}

// Without a capacity read_line returns at most 255 bytes and leaves the rest in place: 300 bytes
// come as 255 and then 45. It does not pass the line end either, so skip_line is needed before
// "next".
TEST(TextInput, LongLineIsCutAndRestStaysUnread) {
    console_fixture fx(std::string(300, 'x') + "\nnext\n");
    text_file& in = fx.con.input;
    EXPECT_EQ(read_line(in).size(), 255u);
    EXPECT_EQ(read_line(in), std::string(45, 'x'));
    skip_line(in);
    EXPECT_EQ(read_line(in), "next");
}

// Standard input read from a file, or from a pipe that a thread fills.
enum class input_kind { file, pipe };

// Feeds the same bytes through a file, where the system can seek, or a pipe, where it cannot, so
// going back has to work for both.
struct fed_console {
    temp_dir dir;
    console con;
    int read_fd = -1;
    std::thread writer;
    fed_console(const std::string& input, input_kind kind) {
        if (kind == input_kind::file) {
            write_file(dir.path / "in", input);
            read_fd = ::open((dir.path / "in").c_str(), O_RDONLY);
        } else {
            int ends[2];
            EXPECT_EQ(::pipe(ends), 0);
            read_fd = ends[0];
            // A pipe holds a limited number of bytes, so writing a long input before anyone reads
            // would block forever; the thread writes while the test reads. It has its own copy of
            // the input and closes the write end, without which the reader would never see the
            // end.
            writer = std::thread([input, fd = ends[1]] {
                for (std::size_t done = 0; done < input.size();) {
                    // One write may take only part of the bytes, so the loop goes on from the
                    // count already accepted.
                    const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
                ::close(fd);
            });
        }
        open_console(con, read_fd, 1, 2);
    }
    // The read end is closed before the join, since a writer blocked on a full pipe could
    // otherwise never be joined. For a file no thread was started, and joinable() is false.
    ~fed_console() {
        ::close(read_fd);
        if (writer.joinable()) writer.join();
    }
};

const input_kind both_kinds[] = {input_kind::file, input_kind::pipe};

// Reads lines of at most `capacity` bytes, each followed by skip_line, to the end.
std::vector<std::string> lines_to_end(text_file& in, std::size_t capacity) {
    std::vector<std::string> lines;
    while (!at_file_end(in)) {
        lines.push_back(read_line(in, capacity));
        // No skip follows an unfinished last line, so the single skip it allows is left for the
        // caller. After a finished line the skip is needed to reach the end. What exceeds the
        // capacity is passed over by the same skip.
        if (!at_file_end(in)) skip_line(in);
    }
    return lines;
}

std::string many_lines(std::size_t bytes) {
    std::string text;
    // Adds whole numbered lines until the size is reached, so the text ends with a line feed and
    // may be a little longer than asked. The numbers make a lost or repeated line show up in a
    // comparison.
    for (int n = 0; text.size() < bytes; ++n) text += "line " + std::to_string(n) + "\n";
    return text;
}

TEST(GoingBack, ReturnToTheMarkReadsTheSameLinesAndEndAgain) {
    // Far more than one read from the system, and an unfinished last line.
    const std::string rest = many_lines(300000) + std::string(100000, 'x') + "\nlast";
    for (const input_kind kind : both_kinds) {
        SCOPED_TRACE(kind == input_kind::file ? "file" : "pipe");
        fed_console fx("answer\n" + rest, kind);
        text_file& in = fx.con.input;
        EXPECT_EQ(read_line(in), "answer");
        skip_line(in);
        // Set after "answer" has been read and skipped, so going back leads to the first line of
        // the rest and not to the start of the input.
        mark_place(in);
        const std::vector<std::string> first = lines_to_end(in, 255);
        return_to_mark(in);
        EXPECT_EQ(lines_to_end(in, 255), first);
        EXPECT_EQ(first.back(), "last");
        skip_line(in);  // the one skip after an unfinished last line is still there
        EXPECT_EXIT(skip_line(in), testing::ExitedWithCode(fatal_exit_status), "error #454");
    }
}

TEST(GoingBack, WhatFollowsTheMarkStaysForLaterReads) {
    for (const input_kind kind : both_kinds) {
        SCOPED_TRACE(kind == input_kind::file ? "file" : "pipe");
        const std::string rest = many_lines(200000);
        fed_console fx("entry\n" + rest, kind);
        text_file& in = fx.con.input;
        mark_place(in);
        // Reads everything up to the end before going back, so all lines after the mark have to be
        // available a second time, also from the pipe.
        lines_to_end(in, 65536);
        return_to_mark(in);
        EXPECT_EQ(read_line(in), "entry");
        skip_line(in);
        // The mark goes while most of the reread data is still waiting; the loop below shows that
        // dropping it loses none of that data.
        drop_mark(in);
        std::string after;
        while (!at_file_end(in)) {
            after += read_line(in, 65536);
            // The line feed is added only when a line end was really passed, so the collected text
            // equals the input byte for byte.
            if (at_file_end(in)) break;
            skip_line(in);
            after += '\n';
        }
        EXPECT_EQ(after, rest);
    }
}

// With capacity 2 only "ab" of "abcdef" is read, and skip_line passes over "cdef". After the
// return a read with the full capacity still gives "ab", so a second pass can see less than the
// input held but the same as the first pass saw.
TEST(GoingBack, TheSkippedRestOfALineIsNotHeld) {
    for (const input_kind kind : both_kinds) {
        SCOPED_TRACE(kind == input_kind::file ? "file" : "pipe");
        fed_console fx("abcdef\nnext\n", kind);
        text_file& in = fx.con.input;
        mark_place(in);
        EXPECT_EQ(read_line(in, 2), "ab");
        skip_line(in);
        EXPECT_EQ(read_line(in), "next");
        return_to_mark(in);
        EXPECT_EQ(read_line(in), "ab");
        skip_line(in);
        EXPECT_EQ(read_line(in), "next");
    }
}

// Each answer takes a whole line. The 45 bytes beyond 255 are dropped and do not become the next
// answer, blanks at both ends stay, and an empty line is an empty answer.
TEST(ConsoleAnswers, LineAnswersAreCutNotTrimmed) {
    console_fixture fx(std::string(300, 'n') + "\n  spaced  \n\n");
    EXPECT_EQ(read_answer_line(fx.con), std::string(255, 'n'));
    EXPECT_EQ(read_answer_line(fx.con), "  spaced  ");
    EXPECT_EQ(read_answer_line(fx.con), "");
}

// Blanks and empty lines before the number are passed over, the number ends at the first other
// character, and the rest of its line is lost: "20abc" gives 20 and "+8 9" gives 8, not a later 9.
TEST(ConsoleAnswers, IntegersSkipBlanksAndDropTheRestOfTheLine) {
    console_fixture fx("  17  xyz\n\n\n  20abc\n-5\n+8 9\n");
    EXPECT_EQ(read_answer_int(fx.con), 17);
    EXPECT_EQ(read_answer_int(fx.con), 20);
    EXPECT_EQ(read_answer_int(fx.con), -5);
    EXPECT_EQ(read_answer_int(fx.con), 8);
}

TEST(ConsoleAnswers, UnfinishedLastLineCountsAsALine) {
    console_fixture fx("name");
    EXPECT_EQ(read_answer_line(fx.con), "name");
    EXPECT_EXIT(read_answer_line(fx.con), testing::ExitedWithCode(fatal_exit_status),
                "attempt to read past end of Input");
}

// Empty input counts as one unfinished empty line, so the first answer is empty; the second
// request finds nothing and stops instead of waiting or returning zero.
TEST(ConsoleAnswers, ClosedInputGivesOneEmptyAnswerThenStops) {
    console_fixture fx("");
    EXPECT_EQ(read_answer_line(fx.con), "");
    EXPECT_EXIT(read_answer_int(fx.con), testing::ExitedWithCode(fatal_exit_status), "past end of Input");
}

// The message is a regular expression searched for in the error output, which is why the
// parentheses in it are escaped.
struct bad_integer {
    const char* name;
    const char* input;
    const char* message;
};

// GoogleTest finds this by its name and the argument type, and then shows the case name in place
// of the raw bytes of the struct.
void PrintTo(const bad_integer& c, std::ostream* os) { *os << c.name; }

class BadIntegerAnswer : public testing::TestWithParam<bad_integer> {};

TEST_P(BadIntegerAnswer, StopsWithItsError) {
    console_fixture fx(GetParam().input);
    EXPECT_EXIT(read_answer_int(fx.con), testing::ExitedWithCode(fatal_exit_status), GetParam().message);
}

// The limits differ by size: 99999999999 fits 64 bits but not 32 and gives error 567, while twenty
// nines overflow 64 bits and give 553. A line end directly after a sign is not skipped, so the 17
// on the next line does not help. A carriage return is not among the skipped blanks. The case
// names become parts of test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadIntegerAnswer,
    testing::Values(bad_integer{"letter_first", "x17\n", "sign or digit expected \\(error #552"},
                    bad_integer{"sign_alone_on_its_line", "-\n17\n", "digit expected after sign \\(error #551"},
                    bad_integer{"sign_at_the_end_of_input", "+", "digit expected after sign \\(error #551"},
                    bad_integer{"above_32_bits", "99999999999\n", "value read out of range \\(error #567"},
                    bad_integer{"below_32_bits", "-2147483649\n", "value read out of range \\(error #567"},
                    bad_integer{"above_64_bits", "99999999999999999999\n", "overflow while reading integer \\(error #553"},
                    bad_integer{"blank_lines_only", "\n  \n\t", "attempt to read past end of Input \\(error #454"},
                    bad_integer{"carriage_return_first", "\r17\n", "sign or digit expected"}),
    [](const testing::TestParamInfo<bad_integer>& info) { return std::string(info.param.name); });

TEST(ConsoleAnswers, Extreme32BitValuesAreAccepted) {
    console_fixture fx("2147483647\n-2147483648\n");
    EXPECT_EQ(read_answer_int(fx.con), 2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so its negation would
    // have a wider type.
    EXPECT_EQ(read_answer_int(fx.con), -2147483647 - 1);
}

// Both "-" and the empty name select the console's own streams; the label shows which one was
// taken, and the output lands in the fixture's file.
TEST(Files, EmptyNameAndDashAreTheStandardStreams) {
    console_fixture fx("from input\n");
    text_file f;
    open_read(fx.con, f, "-");
    EXPECT_EQ(f.label, "Input");
    EXPECT_EQ(read_line(f), "from input");
    close_file(f);
    open_write(fx.con, f, "");
    EXPECT_EQ(f.label, "Output");
    write_text(f, "to output");
    write_line_end(f);
    close_file(f);
    EXPECT_EQ(fx.output(), "to output\n");
}

TEST(Files, FailuresNameTheFileAndTheSystemError) {
    console_fixture fx;
    text_file f;
    const std::string missing = (fx.dir.path / "missing").string();
    EXPECT_EXIT(open_read(fx.con, f, missing), testing::ExitedWithCode(fatal_exit_status),
                "cannot open file `" + missing + "' for reading \\(No such file or directory\\) \\(error #442 at [0-9a-f]+\\)");
    // On Linux open() accepts a directory for reading, yet the stop is expected from open_read
    // itself and not from a later read.
    EXPECT_EXIT(open_read(fx.con, f, fx.dir.path.string()), testing::ExitedWithCode(fatal_exit_status),
                "for reading \\(Is a directory\\) \\(error #442");
    EXPECT_EXIT(open_write(fx.con, f, fx.dir.path.string()), testing::ExitedWithCode(fatal_exit_status),
                "cannot open file `.*' for writing \\(Is a directory\\) \\(error #443");
    // The device /dev/full opens normally and refuses every write for lack of space, so this
    // reaches the write error; the line end sends the buffered "x" out.
    EXPECT_EXIT(
        {
            open_write(fx.con, f, "/dev/full");
            write_text(f, "x");
            write_line_end(f);
        },
        testing::ExitedWithCode(fatal_exit_status),
        "error when writing to file `/dev/full' \\(No space left on device\\) \\(error #466");
}

TEST(Files, WriteCreatesOrEmpties) {
    console_fixture fx;
    const auto path = fx.dir.path / "report";
    // Longer than the new content, so a file that was opened without being emptied would show a
    // leftover tail.
    write_file(path, "old content that is longer\n");
    text_file f;
    open_write(fx.con, f, path.string());
    write_text(f, "new");
    write_line_end(f);
    close_file(f);
    EXPECT_EQ(read_file(path), "new\n");
}

struct int_case {
    const char* text;
    std::int32_t value;
};

// Leading blanks and one sign are accepted, reading ends at the first other character, and no
// digits give 0. In "- 3" the blank after the sign ends the number at once. Values beyond 32 bits
// are held at the nearest bound.
TEST(NumberTexts, IntegersFollowAtoiAndHoldAtTheBounds) {
    const int_case cases[] = {{"20x", 20},          {"x", 0},          {"99999999999", 2147483647},
                              {"-99999999999", -2147483647 - 1}, {"  -15", -15}, {"+7", 7},
                              {"", 0},              {"\t\n 3", 3},     {"- 3", 0}};
    for (const auto& c : cases) EXPECT_EQ(text_to_int(c.text), c.value) << c.text;
}

TEST(NumberTexts, RealsUseTheDotWhateverTheLocale) {
    // The first locale the system has is used. The last entry also has a dot as decimal sign, so
    // the comma is put to the test only where a German or French locale is installed.
    const char* comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
    for (const char* name : comma_locales)
        if (std::setlocale(LC_ALL, name)) break;
    EXPECT_EQ(text_to_real("1,5"), 1.0);
    EXPECT_EQ(text_to_real("1.5"), 1.5);
    EXPECT_EQ(text_to_real("  -2.5e2xyz"), -250.0);
    EXPECT_EQ(text_to_real("abc"), 0.0);
    EXPECT_EQ(text_to_real("0x10"), 16.0);
    EXPECT_TRUE(std::isinf(text_to_real("inf")));
    EXPECT_TRUE(std::isnan(text_to_real("nan")));
    // The locale belongs to the whole process, so it is set back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace quilon
