/*
 * Checks the candidate helix section of the report, character for character, in its text and HTML
 * forms. Hand-built candidates go through prediction_of into report_inputs, write_report_helices
 * writes them to a temporary file, and the text read back is compared with lines spelled out here.
 * The helix rows are the same in both forms, so they are held once and the tests add the differing
 * lines around them. The residue test compares just the sequence line.
 */
#include <gtest/gtest.h>

#include "output/output_fixture.h"
#include "output/report_helices.h"

namespace quilon::test {
namespace {

// Residues and length are separate arguments so that a test can make them disagree. The length
// limits do not filter the candidates: with limits of 100 and 5 the one helix given is still
// listed.
std::string section1(const helix_candidates& candidates, bool html, std::string_view residues,
                     std::int64_t length, std::int32_t min_len = 17, std::int32_t max_len = 35) {
    const sequence_prediction prediction = prediction_of(candidates);
    const report_inputs inputs{html, "prot.seq", residues, length, min_len, max_len, prediction};
    return written_by([&](text_file& f) { write_report_helices(f, inputs); });
}

// The sequence line is the third line of this head, a position the residue test below depends on.
std::string text_head(std::string_view sequence_line, std::string_view parameters_line) {
    return lines({"Quilon prediction output for : prot.seq",
                  " ",
                  sequence_line,
                  parameters_line,
                  " ",
                  " ",
                  "1.) Possible transmembrane helices",
                  "==================================",
                  "The sequence positions in brackets denominate the core region.",
                  "Only scores above  500 are considered significant.",
                  " "});
}

// The center is the third argument of make_helix but the last column: 5, 9, 22, 33, 40, 1234
// prints as 5 (9) 40 (33) 1234 22. The helix with score 321 is listed as well, although it lies
// under the 500 limit.
const std::string sample_lists = lines({"Inside to outside helices :   2 found",
                                        "      from        to    score center",
                                        "   5 (   9)  40 (  33)   1234     22",
                                        "  60 (  62)  90 (  84)    321     75",
                                        "",
                                        "Outside to inside helices :   2 found",
                                        "      from        to    score center",
                                        "   4 (   8)  36 (  30)   1100     20",
                                        " 120 ( 125) 155 ( 150)    650    140",
                                        ""});

TEST(ReportHelices, TextFormListsBothOrientations) {
    // sample_lists already ends with an empty line; the text form adds a second one where the HTML
    // form closes its PRE block.
    const std::string expected = text_head("Sequence: MKL...GHT   length:       8",
                                           "Prediction parameters: TM-helix length between 17 and 35") +
                                 sample_lists + "\n";
    EXPECT_EQ(section1(sample_candidates(), false, "MKLVAGHT", 8), expected);
}

TEST(ReportHelices, HtmlFormHasNoTitleLineAndEndsWithRule) {
    const std::string expected = lines({"Sequence: MKL...GHT,   length:       8<BR>",
                                        "Prediction parameters: TM-helix length between 17 and 35",
                                        "<HR>",
                                        " ",
                                        "<H2> 1.) Possible transmembrane helices </H2>",
                                        "The sequence positions in brackets denominate the core region.<BR>",
                                        "Only scores above  500 are considered significant.<BR>",
                                        "<PRE>"}) +
                                 sample_lists + lines({"</PRE> <HR>"});
    EXPECT_EQ(section1(sample_candidates(), true, "MKLVAGHT", 8), expected);
}

TEST(ReportHelices, LargeNumbersWidenTheirFields) {
    helix_candidates candidates;
    candidates.io_helices = {make_helix(12345, 12350, 12360, 12370, 12380, 12345678, true)};
    // Positions fill at least four columns and scores at least seven, so 12345 and 12345678 push
    // the row to the right instead of being cut. The limits print as given, even with the minimum
    // above the maximum. A list with 0 helices has no column heading.
    const std::string expected =
        text_head("Sequence: AB...AB   length:       2",
                  "Prediction parameters: TM-helix length between 100 and  5") +
        lines({"Inside to outside helices :   1 found",
               "      from        to    score center",
               "12345 (12350)12380 (12370)12345678  12360",
               "",
               "Outside to inside helices :   0 found",
               "",
               ""});
    EXPECT_EQ(section1(candidates, false, "AB", 2, 100, 5), expected);
}

// Short sequences show the residues that exist and nothing else on either side of "...".
TEST(ReportHelices, SequenceLineShowsOnlyExistingResidues) {
    // 2 + 5995 + 3 residues give the length of 6000 used below.
    const std::string long_sequence = "MK" + std::string(5995, 'A') + "XYZ";
    struct sequence_case {
        std::string residues;
        std::int64_t length;
        std::string ends;    // between "Sequence: " and the length label
        std::string length_field;
    };
    // Up to three residues stand on either side and may overlap: ABCD gives ABC and BCD, and a
    // single A appears twice.
    const sequence_case cases[] = {
        {"", 0, "...", "      0"},
        {"A", 1, "A...A", "      1"},
        {"AB", 2, "AB...AB", "      2"},
        {"ABC", 3, "ABC...ABC", "      3"},
        {"ABCD", 4, "ABC...BCD", "      4"},
        {long_sequence, 6000, "MKA...XYZ", "   6000"},
        // A length beyond the stored residues never reaches past them.
        {"AB", 5, "AB...AB", "      5"},
        // Only the first `length` residues belong to the sequence.
        {"ABCDEF", 4, "ABC...BCD", "      4"},
    };
    const helix_candidates none;
    for (const sequence_case& c : cases) {
        SCOPED_TRACE(c.ends);
        EXPECT_EQ(line_of(section1(none, false, c.residues, c.length), 3),
                  "Sequence: " + c.ends + "   length: " + c.length_field);
        EXPECT_EQ(line_of(section1(none, true, c.residues, c.length), 1),
                  "Sequence: " + c.ends + ",   length: " + c.length_field + "<BR>");
    }
}

}  // namespace
}  // namespace quilon::test
