// The matrix set: the seven sections of one file, the log-odds conversion and its refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "matrix/matrix_section.h"
#include "matrix/matrix_set.h"
#include "matrix_test_files.h"

namespace quilon::test {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A record of one window position per row of `counts`, letters in alphabet order.
score_matrix make_matrix(const std::string& alphabet, const std::vector<std::vector<double>>& counts) {
    score_matrix m;
    m.positions = static_cast<std::int32_t>(counts.size());
    // The letter count is taken from the alphabet and not from the row lengths, so a case can pair
    // a 22-letter alphabet with an empty row and nothing is stored past the table.
    m.letter_count = static_cast<std::int32_t>(alphabet.size());
    m.alphabet = alphabet;
    // Values are stored from index 1 in both directions, so counts[0][2] lands in values[1][3].
    // Column 0 is left for the row mean, which to_log_odds or make_background fills in.
    for (std::size_t i = 0; i < counts.size(); ++i)
        for (std::size_t j = 0; j < counts[i].size(); ++j) m.values[i + 1][j + 1] = counts[i][j];
    return m;
}

// The mean in column 0 is given by the caller, not computed from the frequencies, so a test can
// choose one that differs from the true average and show which of the two a conversion reads.
score_matrix make_background(const std::string& alphabet, const std::vector<double>& frequencies, double mean) {
    score_matrix b = make_matrix(alphabet, {frequencies});
    b.values[1][0] = mean;
    return b;
}

TEST(LogOdds, WorkedExample) {
    // The counts sum to S = 4. A gives 3/4/0.5 = 1.5, whose logarithm is 0.405465. C has count 0
    // and is taken as 1/4/4 = 0.0625, and 0.0625/0.25 = 0.25 gives -1.386294. D gives 1/4/0.25 = 1
    // and so exactly 0. Column 0 is their mean, -0.980829/3 = -0.326943.
    score_matrix m = make_matrix("ACD", {{3, 0, 1}});
    const score_matrix b = make_background("ACD", {0.5, 0.25, 0.25}, 1.0 / 3);
    ASSERT_EQ(to_log_odds(m, b), 0);
    EXPECT_NEAR(m.values[1][1], 0.405465, 1e-6);
    EXPECT_NEAR(m.values[1][2], -1.386294, 1e-6);
    EXPECT_EQ(m.values[1][3], 0.0);
    EXPECT_NEAR(m.values[1][0], -0.326943, 1e-6);
    // The same operations in the same order, bit for bit: the zero count becomes (1/S)/S.
    EXPECT_EQ(m.values[1][1], std::log(3.0 / 4 / 0.5));
    EXPECT_EQ(m.values[1][2], std::log(1.0 / 4 / 4 / 0.25));
    // Each entry is divided by the letter count before it is added. Dividing the finished sum once
    // could round differently, and this comparison has no tolerance.
    EXPECT_EQ(m.values[1][0], 0.0 + m.values[1][1] / 3 + m.values[1][2] / 3 + m.values[1][3] / 3);
    EXPECT_EQ(m.positions, 1);
    EXPECT_EQ(m.alphabet, "ACD");
}

// With S = 16 the zero count becomes 1/16/16 = 1/256, and the second check rules out a single
// division by S. Powers of two keep the quotients exact, so the expected value may be written as
// 1.0/256.
TEST(LogOdds, ZeroCountBecomesOneOverTheSquaredSum) {
    score_matrix m = make_matrix("AC", {{16, 0}});
    const score_matrix b = make_background("AC", {0.5, 0.125}, 0.3);
    ASSERT_EQ(to_log_odds(m, b), 0);
    EXPECT_EQ(m.values[1][2], std::log(1.0 / 256 / 0.125));
    EXPECT_NE(m.values[1][2], std::log(1.0 / 16 / 0.125));
}

TEST(LogOdds, LetterLookupInTheBackground) {
    // 'c' differs in case from every background letter and 'W' is not listed: both take the
    // mean frequency; 'A' occurs twice and takes its first frequency.
    score_matrix m = make_matrix("AcW", {{1, 1, 2}});
    // The mean of 0.25 is not the average of the three frequencies (0.7/3), so the checks show
    // that an unlisted letter takes the stored column 0. A stands at indexes 2 and 3 and must give
    // 0.2, not 0.4.
    const score_matrix b = make_background("CAA", {0.1, 0.2, 0.4}, 0.25);
    ASSERT_EQ(to_log_odds(m, b), 0);
    EXPECT_EQ(m.values[1][1], std::log(1.0 / 4 / 0.2));
    EXPECT_EQ(m.values[1][2], std::log(1.0 / 4 / 0.25));
    EXPECT_EQ(m.values[1][3], std::log(2.0 / 4 / 0.25));
}

TEST(LogOdds, ColumnZeroIsTheMeanOfTheConvertedEntries) {
    score_matrix m = make_matrix("AC", {{1, 3}, {2, 2}});
    const score_matrix b = make_background("AC", {0.5, 0.5}, 0.5);
    ASSERT_EQ(to_log_odds(m, b), 0);
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(m.values[i][0], 0.0 + m.values[i][1] / 2 + m.values[i][2] / 2);
    // Column 0 is the mean of the logarithms, (-0.693147 + 0.405465)/2 = -0.143841 for the first
    // row, and not the logarithm of the mean share over the mean frequency, which would be 0.
    EXPECT_NE(m.values[1][0], std::log(0.5 / 0.5));
    EXPECT_EQ(m.values[2][0], 0.0);
}

TEST(LogOdds, WhatNeedsNoConversionIsAccepted) {
    // A zero frequency of a letter that no matrix looks up, and a matrix without letters.
    score_matrix m = make_matrix("A", {{2}});
    ASSERT_EQ(to_log_odds(m, make_background("AW", {0.5, 0}, 0.25)), 0);
    EXPECT_EQ(m.values[1][1], std::log(1.0 / 0.5));

    // Three positions without letters have no counts to add up, yet they are not refused as zero
    // sums. The positions stay at 3, where a refusal would have set them to 0.
    score_matrix empty_letters;
    empty_letters.positions = 3;
    EXPECT_EQ(to_log_odds(empty_letters, make_background("A", {0.5}, 0.5)), 0);
    EXPECT_EQ(empty_letters.positions, 3);
}

struct refusal_case {
    const char* name;
    score_matrix counts;
    score_matrix background;
    std::int32_t status;
};

score_matrix with_shape(score_matrix m, std::int32_t positions, std::int32_t letters) {
    m.positions = positions;
    m.letter_count = letters;
    return m;
}

// A negative position count returns 0 and leaves the record as it was, unlike a count of 31, which
// is refused and clears it. Since to_log_odds works in place, an untouched copy is kept for the
// comparison.
TEST(LogOdds, NegativePositionsConvertNothing) {
    const score_matrix counts = with_shape(make_matrix("AC", {{1, 1}}), -1, 2);
    score_matrix m = counts;
    EXPECT_EQ(to_log_odds(m, make_background("AC", {0.5, 0.5}, 0.5)), 0);
    EXPECT_EQ(m.positions, -1);
    EXPECT_EQ(m.letter_count, 2);
    EXPECT_EQ(m.values, counts.values);
}

TEST(LogOdds, RefusalsLeaveTheMatrixEmpty) {
    const score_matrix b = make_background("AC", {0.5, 0.5}, 0.5);
    // Several cases fail only in the arithmetic. Two counts of 1e308 add up to infinity, which
    // gets the same status as a zero sum. A zero count beside 1e200 becomes 1/1e200/1e200, which
    // underflows to 0 and has no finite logarithm. The frequency 1e-320 is above zero and is
    // accepted, but 0.5/1e-320 overflows. In the zero-mean case A is found with frequency 1, and W
    // falls back to the mean of 0.
    const std::vector<refusal_case> cases = {
        {"negative count", make_matrix("AC", {{1, 1}, {2, -1}}), b, counts_invalid},
        {"infinite count", make_matrix("AC", {{inf, 1}}), b, counts_invalid},
        {"not-a-number count", make_matrix("AC", {{1, nan}}), b, counts_invalid},
        {"position summing to zero", make_matrix("AC", {{1, 1}, {0, 0}}), b, counts_zero_sum},
        {"sum beyond the range", make_matrix("AC", {{1e308, 1e308}}), b, counts_zero_sum},
        {"zero frequency", make_matrix("AC", {{1, 1}}), make_background("AC", {0.5, 0}, 0.25), background_invalid},
        {"negative frequency", make_matrix("AC", {{1, 1}}), make_background("AC", {-0.5, 1}, 0.25), background_invalid},
        {"not-a-number frequency", make_matrix("AC", {{1, 1}}), make_background("AC", {nan, 1}, 0.5), background_invalid},
        {"zero mean for an unlisted letter", make_matrix("AW", {{1, 1}}), make_background("AC", {1, -1}, 0), background_invalid},
        {"missing background", make_matrix("AC", {{1, 1}}), score_matrix{}, background_invalid},
        {"background alphabet past the table", make_matrix("A", {{1}}), make_background(std::string(21, 'C') + "A", {}, 1),
         background_invalid},
        {"share too small for a logarithm", make_matrix("AC", {{1e200, 0}}), b, log_odds_non_finite},
        {"ratio too large for a logarithm", make_matrix("AC", {{1, 1}}), make_background("AC", {1e-320, 1}, 0.5),
         log_odds_non_finite},
        {"31 positions", with_shape(make_matrix("AC", {{1, 1}}), 31, 2), b, section_bad_positions},
        {"21 letters", with_shape(make_matrix("AC", {{1, 1}}), 1, 21), b, section_bad_letter_count},
        {"alphabet shorter than the letters", with_shape(make_matrix("AC", {{1, 1}}), 1, 3), b, section_short_alphabet},
    };
    for (const refusal_case& c : cases) {
        score_matrix m = c.counts;
        EXPECT_EQ(to_log_odds(m, c.background), c.status) << c.name;
        EXPECT_EQ(m.positions, 0) << c.name;
        EXPECT_EQ(m.letter_count, 0) << c.name;
        // The whole table must be zero, row 0 and column 0 included, even when an earlier row was
        // valid: the negative count stands in the second position. The fatal check stops at the
        // first wrong cell.
        for (const auto& row : m.values)
            for (double v : row) ASSERT_EQ(v, 0) << c.name;
        if (c.status == counts_invalid || c.status == counts_zero_sum) {
            EXPECT_EQ(check_counts(c.counts), c.status) << c.name;
        }
    }
}

// A valid matrix file: background over "ACDW", each count matrix over `alphabet` with two
// window positions. Sections named in `left_out` are not written; `replaced` sections are
// written as given.
struct file_builder {
    std::string alphabet = "ACD";
    std::vector<std::string> left_out;
    // Each pair holds a section name, used for the match, and the full section text from its tag
    // line on. A name that is also in left_out is not written, because that list is looked at
    // first.
    std::vector<std::pair<std::string, std::string>> replaced;
    std::string background_table = "0.5\n0.25\n0.25\n0.1\n";

    std::string text() const {
        std::string file = "# matrices for one test\n";
        for (const matrix_section& s : matrix_sections) {
            const std::string name(s.name);
            if (std::find(left_out.begin(), left_out.end(), name) != left_out.end()) continue;
            const auto own = std::find_if(replaced.begin(), replaced.end(), [&](const auto& r) { return r.first == name; });
            if (own != replaced.end()) {
                file += own->second;
            } else if (name == "aa_freq") {
                file += "[aa_freq]\nmatrix\n1\n4\nfreq\nbg\nACDW\n,\n1\nbegin\n" + background_table + "end\n";
            } else {
                file += count_section(name, alphabet);
            }
        }
        return file;
    }

    static std::string count_section(const std::string& name, const std::string& letters) {
        std::vector<std::string> table;
        // Table lines are letters and columns are positions: line j holds j and j+1. Over ACD this
        // gives 0, 1, 2 with sum 3 at position 1 and 1, 2, 3 with sum 6 at position 2; the
        // log-odds expected in the tests below rest on these sums.
        for (std::size_t j = 0; j < letters.size(); ++j) table.push_back(std::to_string(j) + "," + std::to_string(j + 1));
        return section_text("[" + name + "]", 2, static_cast<int>(letters.size()), letters, table, ',', 1);
    }
};

file_builder without(std::vector<std::string> names) {
    file_builder b;
    b.left_out = std::move(names);
    return b;
}

struct loaded {
    matrix_set matrices;
    matrix_load_status status;
    std::string output;
};

loaded load(const std::string& content) {
    const matrix_file file(content);
    captured_console console;
    loaded result;
    result.status = load_matrix_set_status(console.con, file.name, result.matrices);
    result.output = console.output();
    return result;
}

TEST(MatrixSet, CompleteFileLoadsSilently) {
    const loaded r = load(file_builder{}.text());
    EXPECT_TRUE(r.status.ok);
    EXPECT_EQ(r.output, "");
    for (std::size_t s = 0; s < section_count; ++s) {
        EXPECT_EQ(r.status.read[s], 0);
        EXPECT_EQ(r.status.conversion[s], 0);
    }
    // The background as read, its mean included; the matrices as log-odds.
    EXPECT_EQ(r.matrices.aa_freq.values[1][2], 0.25);
    EXPECT_EQ(r.matrices.aa_freq.values[1][0], 0.0 + 0.5 / 4 + 0.25 / 4 + 0.25 / 4 + 0.1 / 4);
    for (std::size_t s = 1; s < section_count; ++s) {
        const score_matrix& m = r.matrices.*matrix_sections[s].record;
        EXPECT_EQ(m.values[1][1], std::log(1.0 / 3 / 3 / 0.5)) << matrix_sections[s].name;  // count 0 of sum 3
        EXPECT_EQ(m.values[2][3], std::log(3.0 / 6 / 0.25)) << matrix_sections[s].name;
    }
}

TEST(MatrixSet, VerdictOfTheLoad) {
    for (const bool complete : {true, false}) {
        const matrix_file file(without(complete ? std::vector<std::string>{} : std::vector<std::string>{"io_nt"}).text());
        captured_console console;
        matrix_set matrices;
        EXPECT_EQ(load_matrix_set(console.con, file.name, matrices), complete);
    }
}

TEST(MatrixSet, OnlyOneMissingSection) {
    const loaded r = load(without({"oi_ct"}).text());
    EXPECT_FALSE(r.status.ok);
    EXPECT_EQ(r.output, "error in oi_ct\n");
    EXPECT_EQ(r.status.read[6], section_tag_missing);
    EXPECT_EQ(r.matrices.oi_ct.positions, 0);
    for (std::size_t s = 1; s < 6; ++s)
        EXPECT_EQ((r.matrices.*matrix_sections[s].record).values[2][3], std::log(3.0 / 6 / 0.25));
}

TEST(MatrixSet, MissingBackgroundHasItsOneLine) {
    const loaded r = load(without({"aa_freq"}).text());
    EXPECT_FALSE(r.status.ok);
    EXPECT_EQ(r.output, "error in aa_freq\n");
    for (std::size_t s = 1; s < section_count; ++s) {
        // All six count matrices are refused and emptied, but they share one cause and add no
        // message to the aa_freq line of the failed read.
        EXPECT_EQ(r.status.conversion[s], background_invalid);
        EXPECT_EQ((r.matrices.*matrix_sections[s].record).positions, 0);
    }
}

TEST(MatrixSet, ReadLinesFirstThenOneLinePerRefusedSection) {
    // io_center reads well but holds -1, so it is refused on conversion. io_nt ends in "fin",
    // which fails the read, and its second position sums to 0, which also fails the conversion; it
    // is still reported once. io_ct and oi_ct use W, whose frequency is 0 here, and share a single
    // aa_freq line. oi_center and oi_nt do not look W up and convert normally.
    file_builder b;
    b.replaced = {
        {"io_center", section_text("[io_center]", 2, 3, "ACD", {"1,1", "-1,1", "1,1"})},
        {"io_nt", "[io_nt]\nmatrix\n2\n3\na\nb\nACD\n,\n1\nbegin\n1,0\n0,0\n0,0\nfin\n"},
        {"io_ct", file_builder::count_section("io_ct", "ACDW")},
        {"oi_ct", file_builder::count_section("oi_ct", "ACDW")},
    };
    b.background_table = "0.5\n0.25\n0.25\n0\n";
    const loaded r = load(b.text());
    EXPECT_FALSE(r.status.ok);
    EXPECT_EQ(r.output, "error in io_nt\nerror in io_center\nerror in aa_freq\n");
    const std::array<std::int32_t, section_count> read = {0, 0, 0, section_no_end_line, 0, 0, 0};
    const std::array<std::int32_t, section_count> conversion = {
        0, counts_invalid, 0, counts_zero_sum, 0, background_invalid, background_invalid};
    EXPECT_EQ(r.status.read, read);
    EXPECT_EQ(r.status.conversion, conversion);
    EXPECT_EQ(r.matrices.io_center.positions, 0);
    EXPECT_EQ(r.matrices.oi_center.positions, 2);
    EXPECT_EQ(r.matrices.io_nt.positions, 0);
}

TEST(MatrixSet, FailedReadIsStillConverted) {
    // The file ends right after the io_nt table: status 202, but its counts are whole.
    std::string text = without({"oi_nt", "io_ct", "oi_ct"}).text();
    text.resize(text.size() - std::string("end\n").size());
    const loaded r = load(text);
    EXPECT_EQ(r.output, "error in io_nt\nerror in oi_nt\nerror in io_ct\nerror in oi_ct\n");
    EXPECT_EQ(r.status.read[3], section_no_end_line);
    EXPECT_EQ(r.status.conversion[3], 0);
    EXPECT_EQ(r.matrices.io_nt.values[2][3], std::log(3.0 / 6 / 0.25));
}

TEST(MatrixSet, NonFiniteBackgroundIsRefusedWhenRead) {
    file_builder b;
    b.background_table = "0.5\ninf\n0.25\n0.1\n";
    const loaded r = load(b.text());
    EXPECT_EQ(r.status.read[0], section_non_finite);
    EXPECT_EQ(r.output, "error in aa_freq\n");
    for (std::size_t s = 1; s < section_count; ++s)
        EXPECT_EQ((r.matrices.*matrix_sections[s].record).positions, 0);
}

TEST(MatrixSet, FixtureFileLoads) {
    captured_console console;
    matrix_set matrices;
    const matrix_load_status status =
        load_matrix_set_status(console.con, std::string(QUILON_FIXTURES) + "/matrix/fixture.tab", matrices);
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(console.output(), "");
    EXPECT_EQ(matrices.aa_freq.alphabet, "ACDEFGHIKLMNPQRSTVWY");
    for (std::size_t s = 1; s < section_count; ++s) {
        const score_matrix& m = matrices.*matrix_sections[s].record;
        EXPECT_EQ(m.letter_count, 20) << matrix_sections[s].name;
        EXPECT_EQ(m.alphabet, "ACDEFGHIKLMNPQRSTVWY") << matrix_sections[s].name;
        EXPECT_GT(m.positions, 0) << matrix_sections[s].name;
    }
}

bool same_matrices(const matrix_set& a, const matrix_set& b) {
    for (const matrix_section& s : matrix_sections) {
        const score_matrix& x = a.*s.record;
        const score_matrix& y = b.*s.record;
        if (x.positions != y.positions || x.letter_count != y.letter_count || x.label1 != y.label1 ||
            x.label2 != y.label2 || x.alphabet != y.alphabet || x.anchor != y.anchor || x.values != y.values)
            return false;
    }
    return true;
}

// The fixture with its sections in another order: oi_ct first.
std::string fixture_reordered() {
    const std::string text = read_file(std::string(QUILON_FIXTURES) + "/matrix/fixture.tab");
    // The leading newline limits the match to a tag at the start of a line, and the added 1 leaves
    // that newline with the text before the tag. Without a match, npos + 1 is 0 and the text comes
    // back unchanged.
    const std::size_t at = text.find("\n[oi_ct]") + 1;
    return text.substr(at) + text.substr(0, at);
}

TEST(MatrixSet, APipeOrFifoLoadsAsTheRegularFileDoes) {
    // A FIFO cannot be rewound. The reordered text puts the section that is looked for last at the
    // front, so equal results there show that a section may lie ahead of those found before it.
    for (const std::string& content : {read_file(std::string(QUILON_FIXTURES) + "/matrix/fixture.tab"),
                                       fixture_reordered(), without({"io_nt"}).text()}) {
        const loaded regular = load(content);
        const temp_dir dir;
        const std::string fifo = (dir.path / "m.fifo").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO to write waits until a reader opens it, so the writing runs in its own
        // thread. Joining before the load would therefore hang, and the join must come before the
        // pass ends, since the thread uses fifo and content by reference.
        std::thread writer([&] { write_file(fifo, content); });
        captured_console console;
        loaded piped;
        piped.status = load_matrix_set_status(console.con, fifo, piped.matrices);
        piped.output = console.output();
        writer.join();
        EXPECT_EQ(piped.status.read, regular.status.read);
        EXPECT_EQ(piped.status.conversion, regular.status.conversion);
        EXPECT_EQ(piped.output, regular.output);
        EXPECT_TRUE(same_matrices(piped.matrices, regular.matrices));
    }
}

TEST(MatrixSet, BytesHeldByTheCallerLoadAsTheFileDoes) {
    const std::string content = without({"oi_nt"}).text();
    const loaded regular = load(content);
    const temp_dir dir;
    const std::string messages = (dir.path / "messages").string();
    const int message_fd = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    matrix_set matrices;
    EXPECT_FALSE(load_matrix_bytes(content, "m.tab", message_fd, matrices));
    ::close(message_fd);
    EXPECT_EQ(read_file(messages), regular.output);
    EXPECT_TRUE(same_matrices(matrices, regular.matrices));
}

// Standard input cannot be read again: each section is looked for after the one before.
TEST(MatrixSet, StandardInputIsReadOnFromSectionToSection) {
    for (const std::string name : {"", "-"}) {
        const matrix_file file(fixture_reordered());
        captured_console console;
        const int input_fd = ::open(file.name.c_str(), O_RDONLY | O_CLOEXEC);
        // The console is opened again with the matrix file as its input in place of /dev/null;
        // both output descriptors stay. The captured console closes just the input it opened, so
        // input_fd is closed here.
        open_console(console.con, input_fd, console.out_fd, console.err_fd);
        matrix_set matrices;
        const matrix_load_status status = load_matrix_set_status(console.con, name, matrices);
        ::close(input_fd);
        // oi_ct is the first section of the input but the last one looked for, so it has been
        // passed by then. The final check loads the same text by file name and succeeds, so the
        // text itself is complete.
        EXPECT_EQ(status.read[6], section_tag_missing);
        for (std::size_t s = 0; s < 6; ++s) EXPECT_EQ(status.read[s], 0) << s;
        EXPECT_EQ(console.output(), "error in oi_ct\n");
        EXPECT_TRUE(load(fixture_reordered()).status.ok);
    }
}

TEST(MatrixSetDeathTest, MissingFileStopsTheRun) {
    const temp_dir dir;
    const std::string name = (dir.path / "absent.tab").string();
    // The statement runs in a child process, and the message is matched as a regular expression
    // against its standard error, hence the escaped parentheses.
    EXPECT_EXIT(
        {
            captured_console console;
            matrix_set matrices;
            load_matrix_set(console.con, name, matrices);
        },
        ::testing::ExitedWithCode(42), "cannot open file `" + name + "' for reading \\(No such file or directory\\)");
}

}  // namespace
}  // namespace quilon::test
