/*
 * Checks the printed table that sets inside-to-outside helices beside the outside-to-inside
 * helices they overlap, from single rows up to the whole section in text and HTML. The section
 * tests pass candidates through section2 and compare the captured text with shared row constants.
 * The row test calls the row writer directly with list indexes, to fix marks, brackets and widths.
 * The walk test turns a printed section back into pairs of start positions with table_rows, which
 * reads fixed columns and a fixed first line, so a change of layout must be carried over there
 * too.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "output/output_fixture.h"
#include "output/correspondence_table.h"

namespace quilon::test {
namespace {

std::string section2(const helix_candidates& candidates, bool html) {
    const sequence_prediction prediction = prediction_of(candidates);
    const report_inputs inputs{html, "prot.seq", "", 0, 17, 35, prediction};
    return written_by([&](text_file& f) { write_correspondence_table(f, inputs); });
}

const std::string blanks27(27, ' ');
const std::string heading = "           inside->outside | outside->inside";
// In the first row the scores differ by 134, enough for one plus on the higher side, and 40 - 5 +
// 1 gives the length 36. The second helix is bracketed for its score of 321; it and the third
// stand alone in their rows and so get two.
const std::string sample_rows = lines({
    "     5-  40 (36) 1234  +   |     4-  36 (33) 1100      ",
    "(   60-  90 (31)  321 ++ ) |",
    blanks27 + "|   120- 155 (36)  650 ++   ",
});

TEST(CorrespondenceTable, TextForm) {
    const std::string expected =
        lines({" ",
               "2.) Table of correspondences",
               "============================",
               "Here is shown, which of the inside->outside helices correspond",
               "to which of the outside->inside helices.",
               "  Helices shown in brackets are considered insignificant.",
               "  A \"+\"  symbol indicates a preference of this orientation.",
               "  A \"++\" symbol indicates a strong preference of this orientation.",
               " ",
               heading}) +
        sample_rows + lines({"", ""});
    EXPECT_EQ(section2(sample_candidates(), false), expected);
}

TEST(CorrespondenceTable, HtmlForm) {
    const std::string expected =
        lines({"<H2> 2.) Table of correspondences </H2>",
               "Here is shown, which of the inside->outside helices correspond",
               "to which of the outside->inside helices.<BR>",
               "<BLOCKQUOTE>",
               "Helices shown in brackets are considered insignificant.<BR>",
               "A \"+\"-symbol indicates a preference of this orientation.<BR>",
               "A \"++\"-symbol indicates a strong preference of this orientation.<BR>",
               "</BLOCKQUOTE>",
               "<PRE>",
               " ",
               heading}) +
        sample_rows + lines({"", "</PRE><HR>"});
    EXPECT_EQ(section2(sample_candidates(), true), expected);
}

// Indexes count from 1, and 0 means no helix in that half. Both lists hold one helix in each case,
// so it is the index, not an empty list, that leaves a half blank.
struct row_case {
    const char* what;
    std::int32_t io_to, io_score;
    std::int32_t oi_score;
    std::size_t io_index, oi_index;
    std::string expected;
};

// The inside-to-outside helix runs from 10 (to 30 unless stated), the outside-to-inside one
// from 12 to 31.
TEST(CorrespondenceTable, RowMarksBracketsAndWidths) {
    // The mark goes to the higher score: a difference above 80 gives one plus and above 200 two,
    // so 80 and 200 themselves stay on the lower step. Brackets start below 500, whatever the
    // mark: 300 against 100 is bracketed and still gets one plus for its 200. An index past the
    // end counts as no helix. Numbers too wide for their field, such as a length of 121 or a score
    // of 12345, push the rest of the row right by one.
    const row_case cases[] = {
        {"d = 80", 30, 580, 500, 1, 1, "    10-  30 (21)  580      |    12-  31 (20)  500      "},
        {"d = 81", 30, 581, 500, 1, 1, "    10-  30 (21)  581  +   |    12-  31 (20)  500      "},
        {"d = 200", 30, 700, 500, 1, 1, "    10-  30 (21)  700  +   |    12-  31 (20)  500      "},
        {"d = 201", 30, 701, 500, 1, 1, "    10-  30 (21)  701 ++   |    12-  31 (20)  500      "},
        {"d = -80", 30, 500, 580, 1, 1, "    10-  30 (21)  500      |    12-  31 (20)  580      "},
        {"d = -81", 30, 500, 581, 1, 1, "    10-  30 (21)  500      |    12-  31 (20)  581  +   "},
        {"d = -200", 30, 500, 700, 1, 1, "    10-  30 (21)  500      |    12-  31 (20)  700  +   "},
        {"d = -201", 30, 500, 701, 1, 1, "    10-  30 (21)  500      |    12-  31 (20)  701 ++   "},
        {"499 left", 30, 499, 500, 1, 1, "(   10-  30 (21)  499    ) |    12-  31 (20)  500      "},
        {"499 right", 30, 500, 499, 1, 1, "    10-  30 (21)  500      |(   12-  31 (20)  499    ) "},
        {"both insignificant, still compared", 30, 300, 100, 1, 1,
         "(   10-  30 (21)  300  + ) |(   12-  31 (20)  100    ) "},
        {"length of three digits", 130, 600, 600, 1, 1,
         "    10- 130 (121)  600      |    12-  31 (20)  600      "},
        {"score of five digits", 30, 12345, 600, 1, 1,
         "    10-  30 (21) 12345 ++   |    12-  31 (20)  600      "},
        {"negative score", 30, -50, 600, 1, 1, "(   10-  30 (21)  -50    ) |    12-  31 (20)  600 ++   "},
        {"left alone", 30, 300, 900, 1, 0, "(   10-  30 (21)  300 ++ ) |"},
        {"right alone", 30, 300, 900, 0, 1, blanks27 + "|    12-  31 (20)  900 ++   "},
        {"index beyond the list", 30, 300, 900, 2, 1, blanks27 + "|    12-  31 (20)  900 ++   "},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.what);
        helix_candidates candidates;
        candidates.io_helices = {make_helix(10, 14, 20, 26, c.io_to, c.io_score, true)};
        candidates.oi_helices = {make_helix(12, 15, 21, 27, 31, c.oi_score, false)};
        const std::string row = written_by([&](text_file& f) {
            write_correspondence_row(f, candidates, c.io_index, c.oi_index);
        });
        EXPECT_EQ(row, c.expected + "\n");
    }
}

// The (io from, oi from) of every row of the table, 0 for an empty half; the halves are
// read at their columns, which hold as long as every number fits its field.
std::vector<std::pair<int, int>> table_rows(const std::string& section) {
    std::vector<std::pair<int, int>> rows;
    // Ten lines of title, notes and heading come before the first row. The empty line that closes
    // the table ends the loop, so a table without rows gives an empty list.
    for (std::size_t k = 11;; ++k) {
        const std::string row = line_of(section, k);
        if (row.empty()) return rows;
        const int io_from = row.compare(0, 27, blanks27) == 0 ? 0 : std::stoi(row.substr(2, 4));
        // A row without a right half ends at the separator, its 28th character; a longer row has
        // the second start position in columns 30 to 33.
        const int oi_from = row.size() > 28 ? std::stoi(row.substr(30, 4)) : 0;
        rows.emplace_back(io_from, oi_from);
    }
}

struct walk_case {
    const char* what;
    helix_list io;
    helix_list oi;
    std::vector<std::pair<int, int>> rows;
};

TEST(CorrespondenceTable, PairingWalk) {
    // The first five numbers of a helix are start, core start, centre, core end and end. Two
    // helices pair when the core of the one with the smaller centre ends at or behind the core
    // start of the other: 28 against 28 pairs, 28 against 29 does not, and then the smaller centre
    // gets its row first. In the interleaved case 28 is before 42 and 62 before 72, so 10 and 40
    // stand alone, while 88 reaches past 77 and joins 70 with 75.
    const walk_case cases[] = {
        {"core end of the smaller centre equals the other's core start",
         {make_helix(10, 12, 20, 28, 32, 900, true)},
         {make_helix(26, 28, 30, 40, 44, 900, false)},
         {{10, 26}}},
        {"a core starting one behind does not pair",
         {make_helix(10, 12, 20, 28, 32, 900, true)},
         {make_helix(27, 29, 30, 40, 44, 900, false)},
         {{10, 0}, {0, 27}}},
        {"larger inside-to-outside centre, touching cores",
         {make_helix(26, 28, 30, 40, 44, 900, true)},
         {make_helix(10, 12, 20, 28, 32, 900, false)},
         {{26, 10}}},
        {"larger inside-to-outside centre, separate cores",
         {make_helix(27, 29, 30, 40, 44, 900, true)},
         {make_helix(10, 12, 20, 28, 32, 900, false)},
         {{0, 10}, {27, 0}}},
        {"equal centres",
         {make_helix(10, 12, 20, 28, 32, 900, true)},
         {make_helix(11, 13, 20, 29, 33, 900, false)},
         {{10, 11}}},
        // Records the helix finder never makes (a core ending before its centre) show
        // that equal centres are judged by the inside-to-outside helix's core end.
        {"equal centres, other core starting behind the core end",
         {make_helix(10, 12, 20, 18, 32, 900, true)},
         {make_helix(11, 19, 20, 30, 33, 900, false)},
         {{10, 0}, {0, 11}}},
        {"interleaved lists follow the sequence",
         {make_helix(10, 12, 20, 28, 32, 900, true), make_helix(70, 72, 80, 88, 92, 900, true)},
         {make_helix(40, 42, 50, 58, 62, 900, false), make_helix(75, 77, 85, 93, 97, 900, false)},
         {{10, 0}, {0, 40}, {70, 75}}},
        {"inside-to-outside list left over",
         {make_helix(10, 12, 20, 28, 32, 900, true), make_helix(50, 52, 60, 68, 72, 900, true),
          make_helix(90, 92, 100, 108, 112, 900, true)},
         {make_helix(11, 13, 21, 29, 33, 900, false)},
         {{10, 11}, {50, 0}, {90, 0}}},
        {"outside-to-inside list left over",
         {make_helix(10, 12, 20, 28, 32, 900, true)},
         {make_helix(11, 13, 21, 29, 33, 900, false), make_helix(50, 52, 60, 68, 72, 900, false),
          make_helix(90, 92, 100, 108, 112, 900, false)},
         {{10, 11}, {0, 50}, {0, 90}}},
        {"no helices at all", {}, {}, {}},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.what);
        const helix_candidates candidates{c.io, c.oi};
        const std::string section = section2(candidates, false);
        // table_rows finds the first row by counting lines, so the heading must be exactly on the
        // line before it.
        EXPECT_EQ(line_of(section, 10), heading);
        EXPECT_EQ(table_rows(section), c.rows);
    }
}

// A helix alone in its row is marked "++" whatever the other list holds.
TEST(CorrespondenceTable, LeftOverHelicesAreStronglyMarked) {
    helix_candidates candidates;
    candidates.io_helices = {make_helix(10, 12, 20, 28, 32, 900, true), make_helix(50, 52, 60, 68, 72, 400, true)};
    candidates.oi_helices = {make_helix(11, 13, 21, 29, 33, 950, false)};
    const std::string section = section2(candidates, false);
    EXPECT_EQ(line_of(section, 11), "    10-  32 (23)  900      |    11-  33 (23)  950      ");
    // The first pair differs by only 50 and has no mark. The second helix has no partner left, so
    // it gets two pluses although its score of 400 also puts it in brackets.
    EXPECT_EQ(line_of(section, 12), "(   50-  72 (23)  400 ++ ) |");
    EXPECT_EQ(line_of(section, 13), "");
}

}  // namespace
}  // namespace quilon::test
