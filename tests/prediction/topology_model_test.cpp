/*
 * Checks how topology models are built from candidate helices and how one of two models is chosen.
 * The fixed cases feed small hand-made lists to next_significant_helix and build_model, and bare
 * totals to choose_model. The random case runs predict_sequence and hands both resulting models to
 * check_model, which tests them against the candidate lists. A model takes its helices in turn
 * from the two lists, and is_io tells which list a helix belongs to.
 */
#include "prediction/helix_scores.h"
#include "prediction/topology_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "prediction/prediction_inputs.h"
#include "prediction/sequence_prediction.h"

namespace quilon {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// The outer ends are set equal to the core ends and the center to their midpoint, so a case has to
// state only the core, the score and the side.
helix candidate(std::int32_t core_start, std::int32_t core_end, std::int32_t score, bool is_io) {
    helix h;
    h.core_start = core_start;
    h.center = (core_start + core_end) / 2;
    h.core_end = core_end;
    h.from_pos = core_start;
    h.to_pos = core_end;
    h.score = score;
    h.is_io = is_io;
    return h;
}

// Indices count from 1 and 0 means none. From k = 1, entry 1 is passed over because 499 is below
// the threshold, so entry 2 is found. With min_start 6, entry 2 starts too early at 5 and entry 3
// follows. Entry 4 shows that a score of exactly 500 and a start equal to min_start both count. A
// k of 0 or past the end gives 0.
TEST(next_significant_helix, finds_the_first_significant_entry_starting_late_enough) {
    const helix_list list = {candidate(10, 30, 499, true), candidate(5, 25, 600, true),
                             candidate(40, 60, 700, true), candidate(60, 80, 500, true)};
    const struct {
        std::size_t k;
        std::int32_t min_start;
        std::size_t expected;
    } cases[] = {
        {1, 1, 2}, {1, 6, 3}, {3, 41, 4}, {4, 60, 4}, {4, 61, 0}, {2, 1, 2}, {5, 1, 0}, {0, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_significant_helix(list, c.k, c.min_start), c.expected) << c.k << " " << c.min_start;
    }
    EXPECT_EQ(next_significant_helix({}, 1, 1), 0u);
}

// Starting inside, a1 ends at 30, so the next core must start at 31 or later: b1 at 30 is refused
// and b2 taken, then a2, for 600 + 550 + 700 = 1850. Starting outside, b1 comes first and a2
// follows it, for 900 + 700 = 1600.
TEST(build_model, alternates_and_starts_each_core_behind_the_previous_one) {
    const helix a1 = candidate(10, 30, 600, true);
    const helix a2 = candidate(80, 100, 700, true);
    const helix b1 = candidate(30, 50, 900, false);  // starts at the core end of a1
    const helix b2 = candidate(31, 60, 550, false);
    const helix_candidates candidates{{a1, a2}, {b1, b2}};

    const topology_model inside = build_model(candidates, true);
    EXPECT_EQ(inside.helices, (helix_list{a1, b2, a2}));
    EXPECT_EQ(inside.total_score, 1850);

    const topology_model outside = build_model(candidates, false);
    EXPECT_EQ(outside.helices, (helix_list{b1, a2}));
    EXPECT_EQ(outside.total_score, 1600);
}

// The higher score of best does not matter, because first comes earlier in the list and is
// significant. The empty second list then ends the inside model after one helix and leaves the
// outside model without any.
TEST(build_model, takes_the_first_fitting_helix_and_stops_when_the_wanted_side_has_none) {
    const helix weak = candidate(5, 20, 499, true);
    const helix first = candidate(10, 30, 600, true);
    const helix best = candidate(12, 40, 2000, true);
    const helix_candidates candidates{{weak, first, best}, {}};

    const topology_model inside = build_model(candidates, true);
    EXPECT_EQ(inside.helices, helix_list{first});
    EXPECT_EQ(inside.total_score, 600);
    const topology_model outside = build_model(candidates, false);
    EXPECT_TRUE(outside.helices.empty());
    EXPECT_EQ(outside.total_score, 0);

    const model_verdict verdict = choose_model(inside, outside);
    EXPECT_EQ(verdict.preferred, preferred_model::n_terminus_inside);
    EXPECT_TRUE(verdict.strong);
    EXPECT_TRUE(verdict.counts_differ);
}

// The two lists interleave without overlap and could supply far more than 75 helices in turn, so
// the limit is what ends the model. With int_max as the score, the true total no longer fits 32
// bits and must stay at int_max.
TEST(build_model, ends_at_75_helices_and_saturates_the_total) {
    for (const std::int32_t score : {1000, int_max}) {
        helix_candidates candidates;
        for (std::int32_t k = 0; k < 75; ++k) {
            candidates.io_helices.push_back(candidate(100 * k + 1, 100 * k + 20, score, true));
            candidates.oi_helices.push_back(candidate(100 * k + 51, 100 * k + 70, score, false));
        }
        for (const bool inside : {true, false}) {
            const topology_model model = build_model(candidates, inside);
            ASSERT_EQ(model.helices.size(), max_helices);
            EXPECT_EQ(model.helices.front().is_io, inside);
            // The product is evaluated only for the score 1000, so the test itself does not
            // overflow.
            EXPECT_EQ(model.total_score, score == int_max ? int_max : 75 * score);
        }
    }
}

// All helices get the same span; the models differ only in their totals and helix counts. The
// total is a plain sum, so scores must stay small.
topology_model model_of(const std::vector<std::int32_t>& scores) {
    topology_model model;
    for (const std::int32_t s : scores) {
        model.helices.push_back(candidate(1, 2, s, true));
        model.total_score += s;
    }
    return model;
}

// X is the preferred total less a share of the other total, and the verdict is strong from 81 on.
// The row with 990 against 500 + 500 fixes the divisor: 990 / 2 gives X = 505, which is strong,
// while dividing by the other model's own count of 1 would give 10, which is weak.
TEST(choose_model, compares_the_preferred_total_with_the_other_total_per_helix) {
    using enum preferred_model;
    const struct {
        std::vector<std::int32_t> inside, outside;
        preferred_model preferred;
        bool strong, counts_differ;
    } cases[] = {
        {{}, {}, none, false, false},
        {{1000}, {920}, n_terminus_inside, false, false},   // X = 80
        {{1000}, {919}, n_terminus_inside, true, false},    // X = 81
        {{920}, {1000}, n_terminus_outside, false, false},
        {{919}, {1000}, n_terminus_outside, true, false},
        {{700}, {700}, n_terminus_outside, false, false},   // ties go to N-terminus outside
        {{1000, 1000}, {900, 900}, n_terminus_inside, true, false},  // X = 2000 - 1800 / 2 = 1100
        {{1000, 1000}, {950, 950}, n_terminus_inside, true, false},  // X = 1050, not 100 / 2
        {{990}, {500, 500}, n_terminus_outside, true, true},         // X = 1000 - 990 / 2
        {{600}, {}, n_terminus_inside, true, true},
        {{}, {600, 700}, n_terminus_outside, true, true},
    };
    for (const auto& c : cases) {
        const model_verdict v = choose_model(model_of(c.inside), model_of(c.outside));
        EXPECT_EQ(v.preferred, c.preferred) << c.inside.size() << " " << c.outside.size();
        EXPECT_EQ(v.strong, c.strong) << c.inside.size() << " " << c.outside.size();
        EXPECT_EQ(v.counts_differ, c.counts_differ) << c.inside.size() << " " << c.outside.size();
    }
}

// A failed ASSERT leaves only this function, so the caller goes on to its next check.
void check_model(const topology_model& model, bool inside, const helix_candidates& candidates) {
    ASSERT_LE(model.helices.size(), max_helices);
    std::int64_t total = 0;
    std::int32_t min_start = 1;
    bool wants_io = inside;
    for (const helix& h : model.helices) {
        EXPECT_EQ(h.is_io, wants_io);
        EXPECT_GE(h.score, significance_threshold);
        EXPECT_GE(h.core_start, min_start);
        const helix_list& list = h.is_io ? candidates.io_helices : candidates.oi_helices;
        // The whole helix must equal a list entry, which shows that the model copies candidates
        // without altering them.
        EXPECT_NE(std::find(list.begin(), list.end(), h), list.end());
        total += h.score;
        // The next core may start right behind this one but must not share its last position.
        min_start = h.core_end + 1;
        wants_io = !wants_io;
    }
    // The sum is kept in 64 bits and clamped only at the end, so a saturated total can be compared
    // too.
    EXPECT_EQ(model.total_score, saturated_sum(total));
    const helix_list& first_list = inside ? candidates.io_helices : candidates.oi_helices;
    // The opening helix has no earlier one to avoid, so it must be the first significant entry of
    // its list; without such an entry the model must be empty.
    const auto first_significant = std::find_if(first_list.begin(), first_list.end(),
                                                [](const helix& h) { return h.score >= significance_threshold; });
    if (first_significant == first_list.end()) {
        EXPECT_TRUE(model.helices.empty());
    } else {
        ASSERT_FALSE(model.helices.empty());
        EXPECT_EQ(model.helices.front(), *first_significant);
    }
}

TEST(build_model, models_keep_their_rules_on_random_sequences) {
    std::mt19937 rng(99);
    std::size_t model_helices = 0;
    // The loop stops after the first failing round, so the trace names one round instead of
    // repeating failures.
    for (int round = 0; round < 150 && !HasFailure(); ++round) {
        const matrix_set matrices = test::random_matrix_set(rng);
        const auto n = std::uniform_int_distribution<std::size_t>(0, 2000)(rng);
        const sequence_prediction r = predict_sequence(matrices, test::random_residues(rng, n), 17, 35);
        SCOPED_TRACE("round " + std::to_string(round));
        check_model(r.inside, true, r.candidates);
        check_model(r.outside, false, r.candidates);
        // Equal totals go to the outside model, hence the strict comparison; none is expected only
        // when both models are empty.
        const bool inside_wins = r.inside.total_score > r.outside.total_score;
        const bool any = !r.inside.helices.empty() || !r.outside.helices.empty();
        EXPECT_EQ(r.verdict.preferred, !any          ? preferred_model::none
                                       : inside_wins ? preferred_model::n_terminus_inside
                                                     : preferred_model::n_terminus_outside);
        model_helices += r.inside.helices.size() + r.outside.helices.size();
    }
    EXPECT_GT(model_helices, 500u);  // the random inputs do build models
}

}  // namespace
}  // namespace quilon
