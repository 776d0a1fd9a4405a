// The evaluator's matching rule and the measures it derives from it.
#include <gtest/gtest.h>

#include "common/topology_scoring.h"

namespace quilon::tools {
namespace {

// Serves for records of every kind, since the kind is worked out from the labels. The residues are
// filler of the same length, as only labels matter to the scoring tests.
topology_record membrane(std::string labels) {
    topology_record r{"test", std::string(labels.size(), 'A'), std::move(labels), record_kind::globular};
    r.kind = classify_labels(r.labels);
    return r;
}

// Positions count from 1, so 0 would wrap around and make replace throw. Each run overwrites as
// many labels as it is long, keeping the total length as long as it ends within the string; where
// runs overlap, the later one wins.
std::string labels_with(std::size_t length, char fill, const std::vector<std::pair<std::size_t, std::string>>& runs) {
    std::string labels(length, fill);
    for (const auto& [at, run] : runs) labels.replace(at - 1, run.size(), run);
    return labels;
}

TEST(EvalMatching, OverlapOfFiveMatchesAndFourDoesNot) {
    const std::vector<segment> observed = {{21, 40}};
    struct overlap_case {
        predicted_helix predicted;
        int expected;
    };
    // Both ends of a segment are part of it, so 36..55 against 21..40 shares 40 - 36 + 1 = 5
    // residues. The expected value is the index of the matched observed helix, or -1 for none.
    const overlap_case cases[] = {
        {{36, 55, true}, 0},   // 36..40: five residues
        {{37, 56, true}, -1},  // 37..40: four
        {{1, 25, true}, 0},    // 21..25: five, from the other side
        {{1, 24, true}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.predicted.first) + "-" + std::to_string(c.predicted.last));
        EXPECT_EQ(overlap(observed[0], c.predicted) >= min_match_overlap, c.expected == 0);
        EXPECT_EQ(match_helices(observed, {c.predicted}), std::vector<int>{c.expected});
    }
}

TEST(EvalMatching, OneObservedHelixTakesOnlyOnePrediction) {
    // The observed helix covers 21..50. The predictions share 13 and 15 residues with it, so both
    // qualify, yet the first keeps the match although the second overlaps more. The one left over
    // counts as a false helix, which is enough to lose qok even though every observed helix was
    // found.
    const topology_record r = membrane(labels_with(80, '1', {{21, std::string(30, 'H')}, {51, std::string(30, '2')}}));
    const std::vector<predicted_helix> predicted = {{15, 33, true}, {36, 54, false}};
    EXPECT_EQ(match_helices(helix_segments(r.labels), predicted), (std::vector<int>{0, -1}));
    const record_outcome o = score_record(r, predicted);
    EXPECT_EQ(o.observed, 1);
    EXPECT_EQ(o.matched, 1);
    EXPECT_EQ(o.false_helices, 1);
    EXPECT_FALSE(o.qok);
}

TEST(EvalMatching, MatchesAsManyPairsAsPossible) {
    // The first prediction overlaps both observed helices, the second only the first:
    // pairing the first prediction with the second helix matches both.
    const std::vector<segment> observed = {{10, 30}, {34, 54}};
    // The first prediction shares 20..30 with one helix and 34..45 with the other. Giving it the
    // first helix it fits would leave the second prediction, which reaches only 10..30, without a
    // partner and yield {0, -1}.
    const std::vector<predicted_helix> predicted = {{20, 45, true}, {5, 25, false}};
    EXPECT_EQ(match_helices(observed, predicted), (std::vector<int>{1, 0}));
}

TEST(EvalMatching, SharedEndResiduesAreSplitInTheMiddle) {
    // Residues 27..30 belong to both helices. The four are shared out evenly, 27 and 28 to the
    // first and 29 and 30 to the second; the third helix touches neither and keeps its ends.
    const auto split = split_shared_ends({{10, 30, true}, {27, 50, false}, {60, 80, true}});
    EXPECT_EQ(split[0].last, 28);
    EXPECT_EQ(split[1].first, 29);
    EXPECT_EQ(split[1].last, 50);
    EXPECT_EQ(split[2].first, 60);
}

TEST(EvalOutcome, QokAndTopologyFollowTheNTerminalSide) {
    // U...U 1 1 HHH 2 2 HHH 1: the side before the first helix is inside.
    const std::string labels = labels_with(100, '1', {{1, "UUUUU"}, {11, std::string(20, 'H')},
                                                      {31, std::string(20, '2')}, {51, std::string(20, 'H')}});
    const topology_record r = membrane(labels);
    const record_outcome right = score_record(r, {{12, 29, true}, {52, 69, false}});
    EXPECT_TRUE(right.qok);
    EXPECT_TRUE(right.topology_ok);
    // The flag is true for a helix running from inside to outside. Turning both flags leaves the
    // positions as they were, so qok holds and only the topology fails.
    const record_outcome flipped = score_record(r, {{12, 29, false}, {52, 69, true}});
    EXPECT_TRUE(flipped.qok);
    EXPECT_FALSE(flipped.topology_ok);
    const record_outcome missing = score_record(r, {{12, 29, true}});
    EXPECT_FALSE(missing.qok);
    EXPECT_EQ(missing.matched, 1);
}

TEST(EvalOutcome, AHelixOnUnknownResiduesCountsNeitherWay) {
    const std::string labels = labels_with(100, '2', {{1, std::string(30, 'U')}, {51, std::string(20, 'H')},
                                                      {71, std::string(30, '1')}});
    const topology_record r = membrane(labels);
    // The first prediction has no observed partner, but its nine residues on U leave open whether
    // a helix is there, so it is set aside. It must not decide the topology either: its flag says
    // inside first, while the observed chain starts outside. With four residues on U, the same
    // kind of helix is a false one.
    const record_outcome o = score_record(r, {{22, 40, true}, {52, 69, false}});  // 22..30 on U: nine
    EXPECT_EQ(o.ignored, 1);
    EXPECT_EQ(o.false_helices, 0);
    EXPECT_TRUE(o.qok);
    EXPECT_TRUE(o.topology_ok);  // outside before the helix, taken outside-to-inside
    const record_outcome four = score_record(r, {{27, 45, true}, {52, 69, false}});  // 27..30: four
    EXPECT_EQ(four.ignored, 0);
    EXPECT_EQ(four.false_helices, 1);
}

TEST(EvalOutcome, GlobularProteinsCountApartWithAndWithoutSignalPeptide) {
    const topology_record signal = membrane(std::string(25, 'S') + std::string(75, '2'));
    const topology_record plain = membrane(std::string(100, '1'));
    const topology_record barrel = membrane(std::string(20, '1') + std::string(10, 'B') + std::string(20, '2'));
    EXPECT_EQ(signal.kind, record_kind::globular_signal);
    EXPECT_EQ(plain.kind, record_kind::globular);
    EXPECT_EQ(barrel.kind, record_kind::beta_membrane);
    evaluation_totals t;
    // A helix predicted over the signal peptide goes into the signal rate only, here 1 of 1. The
    // plain proteins have their own rate, 1 of 2, and the barrel enters neither.
    add_outcome(t, score_record(signal, {{3, 21, true}}));
    add_outcome(t, score_record(plain, {}));
    add_outcome(t, score_record(plain, {{40, 60, false}}));
    add_outcome(t, score_record(barrel, {}));
    EXPECT_EQ(t.signal, 1);
    EXPECT_EQ(t.signal_with_helix, 1);
    EXPECT_EQ(t.globular, 2);
    EXPECT_EQ(t.globular_with_helix, 1);
    EXPECT_EQ(t.membrane, 0);
    EXPECT_EQ(t.beta_skipped, 1);
    const evaluation_rates r = rates_of(t);
    EXPECT_DOUBLE_EQ(r.signal_fp, 1.0);
    EXPECT_DOUBLE_EQ(r.globular_fp, 0.5);
}

TEST(EvalLabels, LowerCaseStartsANewHelixAndTheNTerminalSideSkipsUnknown) {
    // The last two helices, 12..13 and 14..15, touch without a loop between them; only the change
    // from H to h tells them apart.
    const auto helices = helix_segments("1HHHH2hhhh1HHhh");
    ASSERT_EQ(helices.size(), 4u);
    EXPECT_EQ(helices[1].first, 7);
    EXPECT_EQ(helices[1].last, 10);
    EXPECT_EQ(helices[3].first, 14);
    EXPECT_EQ(n_terminal_side("2UUHHH1", helix_segments("2UUHHH1")), membrane_side::outside);
    // No known side comes before the helix here, so it is taken from behind: "1" is inside, and
    // one crossing back gives outside. In the next case S does not count as a side either, and "2"
    // after the helix gives inside.
    EXPECT_EQ(n_terminal_side("UUHHH1", helix_segments("UUHHH1")), membrane_side::outside);
    EXPECT_EQ(n_terminal_side("SSHHH2", helix_segments("SSHHH2")), membrane_side::inside);
}

}  // namespace
}  // namespace quilon::tools
