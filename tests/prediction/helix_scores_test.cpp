/*
 * Checks, bottom up, how helix scores are built from per-position profiles. Two helix lengths
 * become half widths, these bound an end window on either side of a centre i, and the score at i
 * is the centre value plus the maximum of each window, clamped to 32 bits. Arrays are 1-based:
 * slot 0 is a placeholder, so a sequence of n residues takes n + 1 entries. Hand-computed tables
 * fix the edges, while seeded random rounds compare against plain searches.
 */
#include "prediction/helix_scores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "prediction/prediction_inputs.h"

namespace quilon {
namespace {

using test::filled;
using test::indexed;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// half_min is min_len / 2 and half_max is (max_len + 1) / 2, so 17 and 35 give 8 and 18. Negative
// lengths tell truncation from a shift: -3 / 2 must be -1, not -2. The int_max row needs the + 1
// done in 64 bits.
TEST(helix_half_widths, truncate_toward_zero) {
    const struct {
        std::int32_t min_len, max_len, half_min, half_max;
    } cases[] = {
        {17, 35, 8, 18},
        {18, 34, 9, 17},
        {20, 10, 10, 5},
        {-1, -2, 0, 0},
        {-3, -4, -1, -1},
        {int_max, int_max, 1073741823, 1073741824},
        {int_min, int_min, -1073741824, -1073741823},
    };
    for (const auto& c : cases) {
        const half_widths w = helix_half_widths(c.min_len, c.max_len);
        EXPECT_EQ(w.half_min, c.half_min) << c.min_len;
        EXPECT_EQ(w.half_max, c.half_max) << c.max_len;
    }
}

TEST(saturated_sum, holds_at_the_32_bit_bounds) {
    EXPECT_EQ(saturated_sum(0), 0);
    EXPECT_EQ(saturated_sum(int_max), int_max);
    // Widening before the addition matters: int_max + 1 in 32 bits would already overflow in the
    // test itself.
    EXPECT_EQ(saturated_sum(std::int64_t{int_max} + 1), int_max);
    // Three terms at the bound is the widest sum a centre and two window maxima can produce.
    EXPECT_EQ(saturated_sum(3 * std::int64_t{int_max}), int_max);
    EXPECT_EQ(saturated_sum(int_min), int_min);
    EXPECT_EQ(saturated_sum(std::int64_t{int_min} - 1), int_min);
    EXPECT_EQ(saturated_sum(3 * std::int64_t{int_min}), int_min);
}

TEST(range_max, takes_the_first_of_equal_maxima) {
    // Positions count from 1, so the two sevens sit at 4 and 5 and the 9 at 2 lies outside the
    // range 3..5.
    const auto values = indexed({1, 9, 5, 7, 7, 2});
    EXPECT_EQ(range_max(values, 3, 5).value, 7);
    EXPECT_EQ(range_max(values, 3, 5).position, 4);
    // An empty range yields its first position.
    EXPECT_EQ(range_max(values, 5, 3).value, 7);
    // The value at first is read even when last is smaller, so first must be a valid index for
    // empty ranges too.
    EXPECT_EQ(range_max(values, 5, 3).position, 5);
    EXPECT_EQ(range_max(values, 6, 6).position, 6);
}

TEST(range_max, agrees_with_a_brute_force_search) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        const auto n = std::uniform_int_distribution<std::int64_t>(1, 12)(rng);
        std::vector<std::int32_t> values(static_cast<std::size_t>(n) + 1);
        for (auto& v : values) {
            // Only seven distinct values over at most 13 slots make ties frequent, which exercises
            // the first-of-equals rule.
            v = std::uniform_int_distribution<std::int32_t>(-3, 3)(rng);
        }
        const auto first = std::uniform_int_distribution<std::int64_t>(1, n)(rng);
        const auto last = std::uniform_int_distribution<std::int64_t>(first, n)(rng);
        const auto begin = values.begin() + first;
        // std::max_element also returns the first of equal maxima, but its end is exclusive, hence
        // the + 1 on the inclusive last.
        const auto best = std::max_element(begin, values.begin() + last + 1);
        const range_max_result r = range_max(values, first, last);
        ASSERT_EQ(r.value, *best);
        ASSERT_EQ(r.position, best - values.begin());
    }
}

// The end windows at i = 10, 50 and 90 of a 100-residue sequence with the default
// lengths: an increasing profile shows the last position of a window, a decreasing one
// its first.
TEST(combine_scores, end_windows_reach_half_min_to_half_max_and_stop_at_the_ends) {
    // Each value encodes its own position, so with the other two profiles zero the score reveals
    // which position the window maximum came from.
    profile up(101), down(101);
    for (std::int32_t p = 0; p <= 100; ++p) {
        up[static_cast<std::size_t>(p)] = p;
        down[static_cast<std::size_t>(p)] = -p;
    }
    const profile zero = filled(100, 0);
    const score_array nt_last = combine_scores(zero, up, zero, 17, 35);
    const score_array nt_first = combine_scores(zero, down, zero, 17, 35);
    const score_array ct_last = combine_scores(zero, zero, up, 17, 35);
    const score_array ct_first = combine_scores(zero, zero, down, 17, 35);
    // The half widths are 8 and 18. At i = 10 the N-terminal window -8..2 is cut to 1..2 and the
    // C-terminal one is 18..28; at i = 90 the latter, 98..108, is cut to 98..100.
    const struct {
        std::size_t i;
        std::int32_t nt_first, nt_last, ct_first, ct_last;
    } cases[] = {
        {10, 1, 2, 18, 28},
        {50, 32, 42, 58, 68},
        {90, 72, 82, 98, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nt_first[c.i], -c.nt_first) << c.i;
        EXPECT_EQ(nt_last[c.i], c.nt_last) << c.i;
        EXPECT_EQ(ct_first[c.i], -c.ct_first) << c.i;
        EXPECT_EQ(ct_last[c.i], c.ct_last) << c.i;
    }
    for (const score_array* s : {&nt_last, &nt_first, &ct_last, &ct_first}) {
        ASSERT_EQ(s->size(), 101u);
        // With half_min 8 and n = 100, centres run from 9 to 92. 8 and 93 are the first positions
        // outside, and slot 0 must stay zero.
        for (std::size_t i : {0u, 1u, 8u, 93u, 100u}) {
            EXPECT_EQ((*s)[i], 0) << i;
        }
        EXPECT_NE((*s)[9], 0);
        EXPECT_NE((*s)[92], 0);
    }
}

TEST(combine_scores, adds_the_centre_profile_at_i) {
    const profile center = indexed({5, 6, 7, 8, 9});
    const profile zero = filled(5, 0);
    // Lengths 2 and 2 give half widths of 1, so only positions 2..4 have room on both sides and
    // the centre values 5 and 9 are dropped.
    EXPECT_EQ(combine_scores(center, zero, zero, 2, 2), indexed({0, 6, 7, 8, 0}));
}

TEST(combine_scores, short_half_max_leaves_single_position_windows) {
    // min_len 20, max_len 10: half_min 10, half_max 5; the windows are the empty ranges
    // i - 5 .. i - 10 and i + 10 .. i + 5, which give NT[i - 5] and CT[i + 10].
    std::mt19937 rng(3);
    profile center = filled(60, 0), nt = filled(60, 0), ct = filled(60, 0);
    for (std::size_t p = 1; p <= 60; ++p) {
        center[p] = std::uniform_int_distribution<std::int32_t>(-100, 100)(rng);
        nt[p] = std::uniform_int_distribution<std::int32_t>(-100, 100)(rng);
        ct[p] = std::uniform_int_distribution<std::int32_t>(-100, 100)(rng);
    }
    const score_array s = combine_scores(center, nt, ct, 20, 10);
    for (std::size_t i = 1; i <= 60; ++i) {
        // The bounds test comes first because it also keeps the indices valid: for i in 11..50, i
        // - 5 is at least 6 and i + 10 at most 60.
        const std::int32_t expected = (i <= 10 || i > 50) ? 0 : center[i] + nt[i - 5] + ct[i + 10];
        EXPECT_EQ(s[i], expected) << i;
    }
}

TEST(combine_scores, too_short_a_sequence_scores_zero_everywhere) {
    const profile ones = filled(16, 1);
    // A centre needs 8 residues on both sides: n = 16 would require i >= 9 and i <= 8, whereas n =
    // 17 leaves exactly i = 9.
    EXPECT_EQ(combine_scores(ones, ones, ones, 17, 35), filled(16, 0));
    const profile longer = filled(17, 1);
    EXPECT_EQ(combine_scores(longer, longer, longer, 17, 35)[9], 3);
    EXPECT_EQ(combine_scores(profile{0}, profile{0}, profile{0}, 17, 35), profile{0});
}

TEST(combine_scores, sums_saturate_instead_of_overflowing) {
    const profile high = filled(5, int_max);
    const profile low = filled(5, int_min);
    // Lengths of 0 make both half widths 0, so each window is position i itself and even positions
    // 1 and 5 are scored.
    EXPECT_EQ(combine_scores(high, high, high, 0, 0), filled(5, int_max));
    EXPECT_EQ(combine_scores(low, low, low, 0, 0), filled(5, int_min));
    // The partial sum leaves the 32-bit range, the whole sum does not.
    EXPECT_EQ(combine_scores(high, high, low, 0, 0), filled(5, int_max - 1));
}

TEST(combine_scores, lengths_outside_the_sequence_reach_score_nothing) {
    const profile ones = filled(30, 1);
    // A min_len of -2 gives half_min -1, and on the next line a max_len of -3 gives half_max -1; a
    // negative half width yields zeros throughout.
    EXPECT_EQ(combine_scores(ones, ones, ones, -2, 35), filled(30, 0));
    EXPECT_EQ(combine_scores(ones, ones, ones, 17, -3), filled(30, 0));
    EXPECT_EQ(combine_scores(ones, ones, ones, int_max, int_max), filled(30, 0));
    // A huge half_max is harmless, since windows are cut at the sequence ends; half_min is 0 here,
    // so all 30 positions score 1 + 1 + 1.
    EXPECT_EQ(combine_scores(ones, ones, ones, 1, int_max), filled(30, 3));
}

TEST(combine_scores, covers_only_the_length_all_three_profiles_share) {
    const score_array s = combine_scores(filled(30, 1), filled(20, 1), filled(25, 1), 2, 4);
    // The shortest profile sets n = 20. With half_min 1 the last centre is 19, and 20 stays zero.
    EXPECT_EQ(s.size(), 21u);
    EXPECT_EQ(s[19], 3);
    EXPECT_EQ(s[20], 0);
}

// combine_scores the plain way, straight from the window bounds.
score_array reference_scores(const profile& c, const profile& nt, const profile& ct, std::int32_t min_len,
                             std::int32_t max_len) {
    // Expects three profiles of equal, non-zero size and half widths that are not negative; the
    // indexing below relies on both.
    const std::int64_t n = static_cast<std::int64_t>(c.size()) - 1;
    const std::int64_t hmin = min_len / 2;
    const std::int64_t hmax = (std::int64_t{max_len} + 1) / 2;
    score_array out(c.size(), 0);
    // These limits keep i - hmin >= 1 and i + hmin <= n, so the near edge of both windows lies
    // inside the sequence.
    for (std::int64_t i = hmin + 1; i <= n - hmin; ++i) {
        // Seeding with the window's first position gives an empty window (hmax < hmin) a defined
        // result, the same one range_max returns.
        std::int64_t nt_best = nt[static_cast<std::size_t>(std::max<std::int64_t>(1, i - hmax))];
        for (std::int64_t k = std::max<std::int64_t>(1, i - hmax); k <= i - hmin; ++k) {
            nt_best = std::max<std::int64_t>(nt_best, nt[static_cast<std::size_t>(k)]);
        }
        std::int64_t ct_best = ct[static_cast<std::size_t>(i + hmin)];
        for (std::int64_t k = i + hmin; k <= std::min(n, i + hmax); ++k) {
            ct_best = std::max<std::int64_t>(ct_best, ct[static_cast<std::size_t>(k)]);
        }
        // Narrowing without a clamp holds only for small inputs; the caller's values stay within
        // -50..50, so sums stay within -150..150.
        out[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(c[static_cast<std::size_t>(i)] + nt_best + ct_best);
    }
    return out;
}

TEST(combine_scores, agrees_with_a_brute_force_search) {
    std::mt19937 rng(11);
    for (int round = 0; round < 1000; ++round) {
        const auto n = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
        profile c(n + 1, 0), nt(n + 1, 0), ct(n + 1, 0);
        for (std::size_t p = 1; p <= n; ++p) {
            c[p] = std::uniform_int_distribution<std::int32_t>(-50, 50)(rng);
            nt[p] = std::uniform_int_distribution<std::int32_t>(-50, 50)(rng);
            ct[p] = std::uniform_int_distribution<std::int32_t>(-50, 50)(rng);
        }
        // -1 here and -2 for max_len are the lowest lengths whose half widths still truncate to 0.
        // Drawing the two independently also covers half_max below half_min.
        const auto min_len = std::uniform_int_distribution<std::int32_t>(-1, 25)(rng);
        const auto max_len = std::uniform_int_distribution<std::int32_t>(-2, 40)(rng);
        ASSERT_EQ(combine_scores(c, nt, ct, min_len, max_len), reference_scores(c, nt, ct, min_len, max_len))
            << "round " << round << " n " << n << " lengths " << min_len << " " << max_len;
    }
}

TEST(compute_helix_scores, combines_each_orientation_from_its_own_profiles) {
    profile_set profiles;
    // The order matters: powers of ten are handed out along this list, so the inside-to-outside
    // profiles get 1, 10 and 100 and the others 1000, 10000 and 100000.
    profile* const all[] = {&profiles.io_center, &profiles.io_nt, &profiles.io_ct,
                            &profiles.oi_center, &profiles.oi_nt, &profiles.oi_ct};
    std::int32_t value = 1;
    for (profile* p : all) {
        *p = filled(5, value);
        value *= 10;
    }
    const helix_scores scores = compute_helix_scores(profiles, 2, 2);
    // 111 is 1 + 10 + 100. A profile borrowed from the other orientation would show up as a
    // foreign digit.
    EXPECT_EQ(scores.io_score, indexed({0, 111, 111, 111, 0}));
    EXPECT_EQ(scores.oi_score, indexed({0, 111000, 111000, 111000, 0}));
}

}  // namespace
}  // namespace quilon
