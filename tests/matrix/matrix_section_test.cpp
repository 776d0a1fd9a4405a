// The section reader: layout, token rules, tag search, every status and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "matrix/matrix_section.h"
#include "matrix/matrix_set.h"
#include "matrix_test_files.h"

namespace quilon::test {
namespace {

// Linux lists the open descriptors of the process under /proc/self/fd. The descriptor that the
// listing itself uses is counted too, which does not matter as long as two such counts are
// compared.
std::size_t open_descriptor_count() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

// The content gets a file of its own, which is read by name. The record in target is handed on as
// it is, so what it held before can still show through.
std::int32_t read_section(const std::string& content, score_matrix& target, const std::string& tag = "[t]") {
    const matrix_file file(content);
    captured_console console;
    return read_matrix_section(console.con, target, tag, file.name);
}

// Window position i of letter j, for a table written row by row.
double cell(const score_matrix& m, int i, int j) { return m.values[i][j]; }

// Puts extra words behind many fields to show that a header counts by its first word and a marker
// line by how it begins: "beginning of the table" opens the table and "end of section" closes it.
// The [other] section in front is passed over.
TEST(MatrixSection, ReadsTheWholeLayout) {
    const std::string content =
        "free text before the sections\n"
        "[other]\nmatrix\n1\n1\nx\ny\nA\n,\n1\nbegin\n7\nend\n"
        "[t] a comment after the tag\n"
        "matrix of counts\n"
        "3 positions\n"
        "2 letters\n"
        "first second\n"
        "lab2 more\n"
        "AC rest\n"
        ", ignored\n"
        "2 anchor\n"
        "free line\n"
        "beginning of the table\n"
        "1,2,3\n"
        "4,5.5,-6e1\n"
        "end of section\n";
    score_matrix m;
    ASSERT_EQ(read_section(content, m), 0);
    EXPECT_EQ(m.positions, 3);
    EXPECT_EQ(m.letter_count, 2);
    EXPECT_EQ(m.label1, "first");
    EXPECT_EQ(m.label2, "lab2");
    EXPECT_EQ(m.alphabet, "AC");
    EXPECT_EQ(m.anchor, 2);
    const double expected[3][2] = {{1, 4}, {2, 5.5}, {3, -60}};
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(cell(m, i, j), expected[i - 1][j - 1]) << i << "," << j;
        // Column 0 holds the mean over the two letters: position 3 has 3 / 2 + -60 / 2 = -28.5.
        // Each value is halved before the sum, as in the reader, since the comparison is exact.
        EXPECT_EQ(cell(m, i, 0), expected[i - 1][0] / 2 + expected[i - 1][1] / 2) << i;
    }
}

// The statuses as the cases show them: 0 for a complete section, 1 when no tag line with a line
// after it is found, 2 when the next line does not begin with matrix, 102, 104 or 202 when begin,
// the table or end is not as expected, and the named section_ values for refused content.
struct status_case {
    const char* name;
    std::string content;
    std::int32_t status;
};

// Stops before the begin line, so that each case can add its own ending. It declares 3 positions
// and 2 letters, which table_3x2 fits.
const std::string headers_3x2 = "[t]\nmatrix\n3\n2\na\nb\nAC\n,\n1\n";
const std::string table_3x2 = "1,2,3\n4,5,6\n";

std::string table_of(int positions, int letters) {
    std::string table;
    for (int j = 1; j <= letters; ++j) {
        for (int i = 1; i <= positions; ++i) {
            if (i > 1) table += ',';
            table += std::to_string(i * j);
        }
        table += "\n";
    }
    return table;
}

// The counts are written as given, without a look at the table or the alphabet, which lets the
// cases declare sizes that do not match.
std::string sized_section(int positions, int letters, const std::string& alphabet, const std::string& table) {
    return "[t]\nmatrix\n" + std::to_string(positions) + "\n" + std::to_string(letters) + "\na\nb\n" + alphabet +
           "\n,\n1\nbegin\n" + table + "end\n";
}

const std::string alphabet_20 = "ACDEFGHIKLMNPQRSTVWY";

const std::vector<status_case> status_cases = {
    {"complete", headers_3x2 + "begin\n" + table_3x2 + "end\n", 0},
    {"matrix line with more text", "[t]\nmatrixes\n3\n2\na\nb\nAC\n,\n1\nbegin\n" + table_3x2 + "end\n", 0},
    {"largest table", sized_section(30, 20, alphabet_20, table_of(30, 20)), 0},
    {"no positions", sized_section(0, 2, "AC", "\n\n"), 0},
    {"no letters", sized_section(3, 0, "A", ""), 0},
    {"empty alphabet line shifts the headers", sized_section(3, 0, "", ""), 102},
    {"end line without LF", headers_3x2 + "begin\n" + table_3x2 + "end", 0},
    {"empty file", "", 1},
    {"tag absent", "[other]\nmatrix\n", 1},
    {"text before the tag", "x[t]\nmatrix\n3\n2\na\nb\nAC\n,\n1\nbegin\n" + table_3x2 + "end\n", 1},
    {"tag on the last line", "free\n[t]\n", 1},
    {"tag on the unfinished last line", "free\n[t]", 1},
    {"other text after the tag line", "[t]\nmatrx\n3\n", 2},
    {"empty line after the tag line", "[t]\n\n3\n", 2},
    {"blank line after the tag line", "[t]\n   \n3\n", 2},
    {"line after the table is no end", headers_3x2 + "begin\n" + table_3x2 + "fin\n", 202},
    {"file ends inside the table", headers_3x2 + "begin\n1,2,3\n", 202},
    {"file ends inside a table line", headers_3x2 + "begin\n1,2,3\n4,5", 202},
    {"file ends right after the table", headers_3x2 + "begin\n" + table_3x2, 202},
    {"begin on the last line", headers_3x2 + "begin\n", 202},
    {"no begin, end on the last line", headers_3x2 + "free\nend\n", 104},
    {"no begin, end on the unfinished last line", headers_3x2 + "end", 104},
    {"no begin, other last line", headers_3x2 + "free\nfin\n", 202},
    {"31 positions", sized_section(31, 2, "AC", table_of(31, 2)), section_bad_positions},
    // A table of no columns: one skipped line per letter, whatever it holds, then "end".
    {"negative positions", sized_section(-1, 2, "AC", "1,2\nx\n"), 0},
    {"negative positions, a table line missing", sized_section(-1, 2, "AC", "1,2\n"), 202},
    {"21 letters", sized_section(3, 21, alphabet_20 + "B", table_of(3, 21)), section_bad_letter_count},
    // A table of no lines: "end" follows "begin"; without "begin" the status is 102.
    {"negative letters", sized_section(3, -1, "AC", ""), 0},
    {"negative letters, a line before the end", sized_section(3, -1, "AC", "1,2,3\n"), 202},
    {"negative letters, no begin", "[t]\nmatrix\n3\n-1\na\nb\nAC\n,\n1\nend\n", 102},
    {"alphabet shorter than the letters", sized_section(3, 3, "AC", table_of(3, 3)), section_short_alphabet},
    {"infinite value", headers_3x2 + "begin\n1,inf,3\n4,5,6\nend\n", section_non_finite},
    {"negative infinite value", headers_3x2 + "begin\n1,2,3\n4,-INFINITY,6\nend\n", section_non_finite},
    {"not-a-number value", headers_3x2 + "begin\n1,2,3\n4,5,nan\nend\n", section_non_finite},
    {"decimal value beyond the range", headers_3x2 + "begin\n1e999,2,3\n4,5,6\nend\n", section_non_finite},
    {"hexadecimal value beyond the range", headers_3x2 + "begin\n0x1p99999,2,3\n4,5,6\nend\n", section_non_finite},
    {"non-finite value in a table cut short", headers_3x2 + "begin\ninf,2,3\n", section_non_finite},
};

TEST(MatrixSection, StatusOfEveryShapeClosesTheFile) {
    for (const status_case& c : status_cases) {
        score_matrix m;
        // Taken before the section is read and again after it, outside read_section, so a file
        // left open under one of the statuses would show as a higher count.
        const std::size_t descriptors = open_descriptor_count();
        EXPECT_EQ(read_section(c.content, m), c.status) << c.name;
        EXPECT_EQ(open_descriptor_count(), descriptors) << c.name;
    }
}

TEST(MatrixSection, RefusedSectionIsLeftAsAMissingOne) {
    // One section for each reason to refuse: too many positions, too many letters, an alphabet
    // shorter than the letter count, and a value that is not finite.
    const std::vector<std::string> refused = {
        sized_section(31, 2, "AC", table_of(31, 2)),
        sized_section(3, 21, alphabet_20 + "B", table_of(3, 21)),
        sized_section(3, 3, "AC", table_of(3, 3)),
        headers_3x2 + "begin\n1,nan,3\n4,5,6\nend\n",
    };
    for (const std::string& content : refused) {
        score_matrix m;
        m.positions = 5;
        m.label1 = "old";
        m.values[1][1] = 9;
        // Unlike a section that fails on its layout, a refused one empties the record, so the old
        // label and the 9 have to be gone as well.
        EXPECT_NE(read_section(content, m), 0);
        EXPECT_EQ(m.positions, 0);
        EXPECT_EQ(m.letter_count, 0);
        EXPECT_EQ(m.alphabet, "");
        EXPECT_EQ(m.label1, "");
        for (const auto& row : m.values)
            for (double v : row) EXPECT_EQ(v, 0);
    }
}

TEST(MatrixSection, FailedSectionKeepsWhatTheReaderDidNotReach) {
    score_matrix m;
    m.positions = 7;
    m.anchor = 4;
    // The reader stops at the line that should begin with matrix, so the 3 below it never reaches
    // positions.
    EXPECT_EQ(read_section("[t]\nnot matrix\n3\n2\n", m), 2);
    EXPECT_EQ(m.positions, 7);
    EXPECT_EQ(m.anchor, 4);

    // With 9 everywhere, a cell the reader did not write can be told apart. The table has just the
    // line of letter 1, so letter 2 keeps its 9s, and column 0 is still computed from both:
    // position 1 gets 0.5 + 4.5 = 5.
    for (auto& row : m.values) row.fill(9);
    ASSERT_EQ(read_section(headers_3x2 + "begin\n1,2,3\n", m), 202);
    EXPECT_EQ(m.positions, 3);
    EXPECT_EQ(m.anchor, 1);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(cell(m, i, 1), i);
        EXPECT_EQ(cell(m, i, 2), 9);
        EXPECT_EQ(cell(m, i, 0), i / 2.0 + 9 / 2.0);
    }
}

TEST(MatrixSection, TokensFollowTheSeparatorAndTheLineEnds) {
    score_matrix m;
    // Two separators in a row: an empty token reading 0, the rest of the line one step right.
    ASSERT_EQ(read_section(sized_section(4, 1, "A", "1,,2,3\n"), m), 0);
    EXPECT_EQ(cell(m, 1, 1), 1);
    EXPECT_EQ(cell(m, 2, 1), 0);
    EXPECT_EQ(cell(m, 3, 1), 2);
    EXPECT_EQ(cell(m, 4, 1), 3);

    // A short line runs into the next, whose rest is skipped; a long line loses its extra values.
    ASSERT_EQ(read_section(sized_section(3, 3, "ACD", "1,2\n4,5,6\n7,8,9,10,11\n12,13,14\n"), m), 0);
    // Letter 1 takes 1 and 2, then 4 from the next line, whose 5,6 is dropped. Letter 2 starts on
    // the third line with 7,8,9 and loses 10,11; letter 3 reads 12,13,14. Rows here are positions,
    // columns letters.
    const double expected[3][3] = {{1, 7, 12}, {2, 8, 13}, {4, 9, 14}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(cell(m, i, j), expected[i - 1][j - 1]) << i << "," << j;

    // Numbers come from the first 80 characters of their token.
    ASSERT_EQ(read_section(sized_section(2, 1, "A", std::string(79, '0') + "5," + std::string(80, '0') + "5\n"), m), 0);
    // In the first token the 5 is character 80 and counts; in the second it is character 81, so
    // only zeros remain.
    EXPECT_EQ(cell(m, 1, 1), 5);
    EXPECT_EQ(cell(m, 2, 1), 0);

    // Numeric prefixes, "." as the decimal point, and the C library's hexadecimal form.
    ASSERT_EQ(read_section(sized_section(4, 1, "A", "2.5x,1;5,abc,0x10\n"), m), 0);
    // Conversion stops at the first character that cannot belong to the number: 2.5x gives 2.5 and
    // 1;5 gives 1. A token without a numeric start, such as abc, gives 0.
    EXPECT_EQ(cell(m, 1, 1), 2.5);
    EXPECT_EQ(cell(m, 2, 1), 1);
    EXPECT_EQ(cell(m, 3, 1), 0);
    EXPECT_EQ(cell(m, 4, 1), 16);
}

TEST(MatrixSection, WordsAreCutToTheirFields) {
    const std::string long_label(100, 'L');
    std::string table;
    for (int j = 1; j <= 20; ++j) table += std::to_string(j) + "\n";
    score_matrix m;
    ASSERT_EQ(read_section("[t]\nmatrix\n1\n20\n" + long_label + "\nb\n" + alphabet_20 + "BJOUXZ\n,\n1\nbegin\n" +
                               table + "end\n",
                           m),
              0);
    // The label of 100 characters keeps its first 80 and the 26 letters their first 20; the rest
    // of either line must not spill into the next header.
    EXPECT_EQ(m.label1, long_label.substr(0, 80));
    EXPECT_EQ(m.alphabet, alphabet_20);
    EXPECT_EQ(cell(m, 1, 20), 20);
}

TEST(MatrixSection, BlankSeparator) {
    score_matrix m;
    // Header 7 holding a blank.
    ASSERT_EQ(read_section("[t]\nmatrix\n3\n1\na\nb\nA\n \n2\nbegin\n1 2 3\nend\n", m), 0);
    EXPECT_EQ(m.anchor, 2);
    EXPECT_EQ(cell(m, 3, 1), 3);

    // Header 7 empty: its line end reads as the blank, the header 8 line is skipped unread
    // and the anchor comes from the line after it.
    ASSERT_EQ(read_section("[t]\nmatrix\n3\n1\na\nb\nA\n\n99\n2\nbegin\n1 2 3\nend\n", m), 0);
    EXPECT_EQ(m.anchor, 2);
    EXPECT_EQ(cell(m, 1, 1), 1);
    EXPECT_EQ(cell(m, 2, 1), 2);
    EXPECT_EQ(cell(m, 3, 1), 3);
}

TEST(MatrixSection, TagSearch) {
    score_matrix m;
    // The two sections share a tag but not a value, so the value read tells which one was found:
    // the first in the file wins.
    const std::string first = section_text("[io_nt]", 1, 1, "A", {"1"});
    const std::string second = section_text("[io_nt]", 1, 1, "A", {"2"});
    ASSERT_EQ(read_section("# comment\n" + first + "between\n" + second, m, "[io_nt]"), 0);
    EXPECT_EQ(cell(m, 1, 1), 1);

    ASSERT_EQ(read_section(section_text("[oi_nt]", 1, 1, "A", {"3"}) + second, m, "[io_nt]"), 0);
    EXPECT_EQ(cell(m, 1, 1), 2);

    ASSERT_EQ(read_section("[io_nt] the N-terminal end\nmatrix\n1\n1\na\nb\nA\n,\n1\nbegin\n4\nend\n", m, "[io_nt]"), 0);
    EXPECT_EQ(cell(m, 1, 1), 4);

    EXPECT_EQ(read_section("see [io_nt]\nmatrix\n1\n1\na\nb\nA\n,\n1\nbegin\n4\nend\n", m, "[io_nt]"), 1);
}

TEST(MatrixSection, EveryCallReadsTheFileFromItsStart) {
    // The sections stand in the reverse order of the reads: [b] lies before [a], so the second
    // call finds it only by starting over.
    const matrix_file file(section_text("[b]", 1, 1, "A", {"2"}) + section_text("[a]", 1, 1, "A", {"1"}));
    captured_console console;
    score_matrix a, b;
    EXPECT_EQ(read_matrix_section(console.con, a, "[a]", file.name), 0);
    EXPECT_EQ(read_matrix_section(console.con, b, "[b]", file.name), 0);
    EXPECT_EQ(cell(a, 1, 1), 1);
    EXPECT_EQ(cell(b, 1, 1), 2);
}

// A record with something in every field, to show what a reading leaves as it was.
score_matrix used_record() {
    score_matrix m;
    m.positions = 7;
    m.letter_count = 3;
    m.label1 = "old";
    m.label2 = "older";
    m.alphabet = "XYZ";
    m.anchor = 4;
    for (auto& row : m.values) row.fill(9);
    return m;
}

bool same_record(const score_matrix& a, const score_matrix& b) {
    return a.positions == b.positions && a.letter_count == b.letter_count && a.label1 == b.label1 &&
           a.label2 == b.label2 && a.alphabet == b.alphabet && a.anchor == b.anchor && a.values == b.values;
}

// Builds the held form directly, so the comparison does not depend on read_matrix_text. The name
// goes along because the fatal messages quote it.
matrix_text held_text(const matrix_file& file) {
    const std::string content = read_file(file.name);
    return {file.name, std::vector<char>(content.begin(), content.end())};
}

TEST(MatrixSection, HeldBytesReadLikeTheFileOpenedAnew) {
    std::vector<std::string> contents;
    for (const status_case& c : status_cases) contents.push_back(c.content);
    contents.push_back(sized_section(3, 3, "ACD", "1,2\n4,5,6\n7,8,9,10,11\n12,13,14\n"));
    contents.push_back("[t]\nmatrix\n3\n1\na\nb\nA\n\n99\n2\nbegin\n1 2 3\nend\n");
    contents.push_back("# comment\n" + section_text("[t]", 1, 1, "A", {"1"}) + "between\n" + section_text("[t]", 1, 1, "A", {"2"}));
    for (const std::string& content : contents) {
        const matrix_file file(content);
        const matrix_text text = held_text(file);
        for (const std::string tag : {"[t]", "[none]"}) {
            captured_console console;
            // Both records start equal and full, so a field that only one of the readers touches
            // shows as a difference.
            score_matrix reopened = used_record();
            score_matrix held = used_record();
            EXPECT_EQ(read_matrix_section(text, held, tag), read_matrix_section(console.con, reopened, tag, file.name))
                << content << tag;
            EXPECT_TRUE(same_record(held, reopened)) << content << tag;
        }
    }
}

TEST(MatrixSection, TheWholeFileIsReadOnceFromAFifo) {
    const temp_dir dir;
    const std::string fifo = (dir.path / "m.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string content = section_text("[b]", 1, 1, "A", {"2"}) + section_text("[a]", 1, 1, "A", {"1"});
    // Opening a FIFO for writing waits until a reader opens it, so the writer needs a thread of
    // its own; in this thread it would block before read_matrix_text is reached.
    std::thread writer([&] { write_file(fifo, content); });
    captured_console console;
    const matrix_text text = read_matrix_text(console.con, fifo);
    writer.join();
    EXPECT_EQ(text.file_name, fifo);
    EXPECT_EQ(std::string(text.bytes.begin(), text.bytes.end()), content);
    // A FIFO gives its bytes once, so both sections have to come from the held bytes, here in the
    // reverse of their order in the file.
    score_matrix a, b;
    EXPECT_EQ(read_matrix_section(text, a, "[a]"), 0);
    EXPECT_EQ(read_matrix_section(text, b, "[b]"), 0);
    EXPECT_EQ(cell(a, 1, 1), 1);
    EXPECT_EQ(cell(b, 1, 1), 2);
}

TEST(MatrixSectionDeathTest, AFileBeyondTheLimitStopsTheRun) {
    // /dev/zero never ends, so only a size limit can stop the reading. The statement runs in a
    // child process, whose exit code and error output are matched; the parentheses of the message
    // are escaped for the regular expression.
    EXPECT_EXIT(
        {
            captured_console console;
            read_matrix_text(console.con, "/dev/zero");
        },
        ::testing::ExitedWithCode(42),
        "error when reading from file `/dev/zero' \\(File too large\\) \\(error #464 at [0-9a-f]+\\)");
}

// The same fatal stop from the file opened by name and from its bytes held.
void read_and_expect_fatal(const std::string& content) {
    const matrix_file file(content);
    // The message quotes the file name, so the pattern is made anew for each content, and one
    // pattern serves both ways of reading.
    const std::string pattern = "attempt to read past end of file `" + file.name + "' \\(error #454 at [0-9a-f]+\\)";
    EXPECT_EXIT(
        {
            captured_console console;
            score_matrix m;
            read_matrix_section(console.con, m, "[t]", file.name);
        },
        ::testing::ExitedWithCode(42), pattern)
        << content;
    const matrix_text text = held_text(file);
    EXPECT_EXIT(
        {
            score_matrix m;
            read_matrix_section(text, m, "[t]");
        },
        ::testing::ExitedWithCode(42), pattern)
        << content;
}

// The contents end further and further on, up to a complete header 8 with no line after it. One
// more line changes the outcome: a section that ends after its begin line returns status 202
// instead of stopping the run.
TEST(MatrixSectionDeathTest, FileEndingBeforeTheLineAfterHeader8StopsTheRun) {
    read_and_expect_fatal("[t]\nmatrix\n");
    read_and_expect_fatal("[t]\nmatrix\n3\n2\na");
    read_and_expect_fatal("[t]\nmatrix\n3\n2\na\nb\nAC\n,\n");
    read_and_expect_fatal("[t]\nmatrix\n3\n2\na\nb\nAC\n,\n1");
    read_and_expect_fatal("[t]\nmatrix\n3\n2\na\nb\nAC\n,\n1\n");
    // Refused ranges do not change that: the headers are read before they are judged.
    read_and_expect_fatal("[t]\nmatrix\n99\n2\na\nb\nAC\n,\n1\n");
}

}  // namespace
}  // namespace quilon::test
