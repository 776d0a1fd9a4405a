/*
 * Checks the section that suggests topology models, from the introduction through the verdict to
 * the listing of both models. Most inputs are candidate helices that run through the real
 * build_model and choose_model before write_topology_models prints them, so a change in model
 * building or in the choice between models shows up here as well as a change in the wording.
 * Expected texts are put together from shared pieces: introduction, count line, verdict and model
 * listings. The last test skips the choice and hands finished models straight to write_model.
 */
#include <gtest/gtest.h>

#include "output/output_fixture.h"
#include "output/topology_report.h"

namespace quilon::test {
namespace {

// No residues and a length of 0 are enough, because the expected texts of this section show
// neither.
std::string section3(const helix_candidates& candidates, bool html) {
    const sequence_prediction prediction = prediction_of(candidates);
    const report_inputs inputs{html, "prot.seq", "", 0, 17, 35, prediction};
    return written_by([&](text_file& f) { write_topology_models(f, inputs); });
}

const std::string text_intro = lines({"3.) Suggested models for transmembrane topology",
                                      "===============================================",
                                      "These suggestions are purely speculative and should be used with",
                                      "EXTREME CAUTION since they are based on the assumption that",
                                      "all transmembrane helices have been found.",
                                      "In most cases, the Correspondence Table shown above or the",
                                      "prediction plot that is also created should be used for the",
                                      "topology assignment of unknown proteins.",
                                      ""});
// This line stays the same in every case below, even when no model is found or the alternative is
// empty.
const std::string considered = lines({"2 possible models considered, only significant TM-segments used", ""});
// Must stay above sample_verdict: namespace-scope strings of one source file are built in order of
// definition, and sample_verdict copies this one while it is being built.
const std::string model_heading = " # from   to length score orientation";

// Inside model: the first inside-to-outside helix, then the far outside-to-inside one;
// outside model: the first outside-to-inside helix only.
const std::string sample_verdict = lines({"*** the models differ in the number of TM-helices ! ***",
                                          "",
                                          "-----> STRONGLY prefered model: N-terminus inside",
                                          " 2 strong transmembrane helices, total score : 1884",
                                          model_heading,
                                          " 1    5   40 (36)    1234 i-o",
                                          " 2  120  155 (36)     650 o-i",
                                          "",
                                          "------> alternative model",
                                          " 1 strong transmembrane helices, total score : 1100",
                                          model_heading,
                                          " 1    4   36 (33)    1100 o-i",
                                          ""});

// The inside model totals 1234 + 650 = 1884 against 1100 for the outside one, and lengths count
// both ends: 40 - 5 + 1 = 36. The helix with score 321 appears in neither model. Two helices
// against one brings up the notice about differing numbers.
TEST(TopologyReport, TextForm) {
    EXPECT_EQ(section3(sample_candidates(), false), text_intro + considered + sample_verdict);
}

TEST(TopologyReport, HtmlForm) {
    const std::string html_intro =
        lines({"<H2> 3.) Suggested models for transmembrane topology</H2>",
               "These suggestions are purely speculative and should be used with",
               "<B>extreme caution</B> since they are based on the assumption that",
               "all transmembrane helices have been found.<BR>",
               "In most cases, the Correspondence Table shown above or the",
               "prediction plot that is also created should be used for the",
               "topology assignment of unknown proteins.<BR>",
               "<PRE>",
               ""});
    // The verdict and listings are the same plain lines as in the text form; they keep their
    // columns because the introduction ends by opening a PRE block, which is closed after them.
    EXPECT_EQ(section3(sample_candidates(), true), html_intro + considered + sample_verdict + lines({"</PRE><HR>"}));
}

// `what` only labels a failure. after_considered holds the whole rest of the section behind the
// count line, so extra output at the end also fails the comparison.
struct verdict_case {
    const char* what;
    helix_list io;
    helix_list oi;
    std::string after_considered;
};

// The two helpers differ in their ends, so a row shows which helix was printed: 30 - 10 + 1 = 21
// residues here and 31 - 12 + 1 = 20 for the other.
helix io_helix(std::int32_t score) { return make_helix(10, 14, 20, 26, 30, score, true); }
helix oi_helix(std::int32_t score) { return make_helix(12, 15, 21, 27, 31, score, false); }

// The joined first line is a temporary that the list only views; it lives until the full
// expression ends, by which time lines has copied it.
std::string one_helix_model(std::string_view row, std::string_view total) {
    return lines({" 1 strong transmembrane helices, total score : " + std::string(total), model_heading, row, ""});
}

// Each model holds the one helix of its first orientation: the two overlap, so neither
// model can go on with the other orientation.
TEST(TopologyReport, VerdictLines) {
    const std::string io_1000 = one_helix_model(" 1   10   30 (21)    1000 i-o", "1000");
    const std::string no_model = lines({"!!! probably no transmembrane protein - no possible model found !!!"});
    // The margins of 50, 80, 81 and 300 enclose the step from slight to strong, which lies between
    // 80 and 81. The preferred model is printed first, whichever side it starts on. With one helix
    // in each model the notice about differing numbers stays away; the last case brings it back
    // with one against none.
    const verdict_case cases[] = {
        {"no helices", {}, {}, no_model},
        {"only insignificant helices", {io_helix(499)}, {oi_helix(499)}, no_model},
        {"slight, N-terminus outside", {io_helix(1000)}, {oi_helix(1050)},
         lines({"-----> slightly prefered model: N-terminus outside"}) +
             one_helix_model(" 1   12   31 (20)    1050 o-i", "1050") + lines({"------> alternative model"}) + io_1000},
        {"strong, N-terminus outside", {io_helix(600)}, {oi_helix(900)},
         lines({"-----> STRONGLY prefered model: N-terminus outside"}) +
             one_helix_model(" 1   12   31 (20)     900 o-i", "900") + lines({"------> alternative model"}) +
             one_helix_model(" 1   10   30 (21)     600 i-o", "600")},
        {"margin of exactly 80 is slight", {io_helix(1080)}, {oi_helix(1000)},
         lines({"-----> slightly prefered model: N-terminus inside"}) +
             one_helix_model(" 1   10   30 (21)    1080 i-o", "1080") + lines({"------> alternative model"}) +
             one_helix_model(" 1   12   31 (20)    1000 o-i", "1000")},
        {"margin of 81 is strong", {io_helix(1081)}, {oi_helix(1000)},
         lines({"-----> STRONGLY prefered model: N-terminus inside"}) +
             one_helix_model(" 1   10   30 (21)    1081 i-o", "1081") + lines({"------> alternative model"}) +
             one_helix_model(" 1   12   31 (20)    1000 o-i", "1000")},
        {"empty alternative, counts differ", {io_helix(1000)}, {},
         lines({"*** the models differ in the number of TM-helices ! ***", "",
                "-----> STRONGLY prefered model: N-terminus inside"}) +
             io_1000 + lines({"------> alternative model", " 0 strong transmembrane helices, total score : 0",
                              model_heading, ""})},
    };
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both members are helix lists, so swapping them would still compile and would turn the
        // orientations around.
        const helix_candidates candidates{c.io, c.oi};
        EXPECT_EQ(section3(candidates, false), text_intro + considered + c.after_considered);
    }
}

TEST(TopologyReport, ModelListingWidensAndShowsEmptyModels) {
    topology_model wide;
    // Set by hand without build_model, so the total has to be given too: 123456 + 700 = 124156.
    // The first helix spans 150 - 1 + 1 = 150 residues, which needs a third digit in the brackets.
    wide.helices = {make_helix(1, 5, 75, 140, 150, 123456, true), make_helix(160, 165, 175, 185, 190, 700, false)};
    wide.total_score = 124156;
    EXPECT_EQ(written_by([&](text_file& f) { write_model(f, wide); }),
              lines({" 2 strong transmembrane helices, total score : 124156", model_heading,
                     " 1    1  150 (150)   123456 i-o", " 2  160  190 (31)     700 o-i", ""}));
    // A model without helices still gets its count line, heading and closing empty line.
    EXPECT_EQ(written_by([&](text_file& f) { write_model(f, topology_model{}); }),
              lines({" 0 strong transmembrane helices, total score : 0", model_heading, ""}));
}

}  // namespace
}  // namespace quilon::test
