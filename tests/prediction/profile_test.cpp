#include "prediction/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "prediction/prediction_inputs.h"

namespace quilon {
namespace {

using test::indexed;
using test::make_matrix;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(hundredths, rounds_half_away_from_zero_and_holds_at_the_bounds) {
    const struct {
        double sum;
        std::int32_t expected;
    } cases[] = {
        {1.234, 123},
        {0.125, 13},
        {-0.125, -13},
        {-1.236, -124},
        {-0.0049, 0},
        {0.0, 0},
        {0.0049, 0},
        {2.5, 250},
        {21474836.47, int_max},
        {-21474836.48, int_min},
        {21474836.475, int_max},
        {-21474836.485, int_min},
        {1e300, int_max},
        {-1e300, int_min},
        {std::numeric_limits<double>::infinity(), int_max},
        {-std::numeric_limits<double>::infinity(), int_min},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hundredths(c.sum), c.expected) << "sum " << c.sum;
    }
}

// Three window positions over the letters A..E: window position i adds the letter's
// number (A = 1 .. E = 5, 9 for any other letter) as the i-th decimal digit of the
// profile value, so each value spells which residue lay under which window position.
score_matrix digit_matrix(std::int32_t anchor) {
    score_matrix matrix = make_matrix(3, anchor, "ABCDE");
    for (std::size_t i = 1; i <= 3; ++i) {
        const double digit = std::pow(10.0, static_cast<double>(i) - 1.0) / 100.0;
        for (std::size_t j = 1; j <= 5; ++j) {
            matrix.values[i][j] = static_cast<double>(j) * digit;
        }
        matrix.values[i][0] = 9.0 * digit;
    }
    return matrix;
}

TEST(compute_profile, lays_the_window_by_its_anchor_and_skips_what_sticks_out) {
    const struct {
        std::int32_t anchor;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {2, {210, 321, 432, 543, 54}},  // window p - 1 .. p + 1
        {1, {321, 432, 543, 54, 5}},    // window p .. p + 2
        {3, {100, 210, 321, 432, 543}},
        {0, {432, 543, 54, 5, 0}},      // wholly after p
        {4, {0, 100, 210, 321, 432}},   // wholly before p
        {-7, {0, 0, 0, 0, 0}},
        {int_min, {0, 0, 0, 0, 0}},
        {int_max, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compute_profile(digit_matrix(c.anchor), "ABCDE"), indexed(c.expected)) << "anchor " << c.anchor;
    }
}

TEST(compute_profile, letters_outside_the_alphabet_add_the_column_zero_mean) {
    // Lower case, NUL and bytes of 128 and more are letters like any other: none of
    // them is in this alphabet. The window keeps its length over them.
    const std::string residues{"AaZ\0\xC1" "E", 6};
    EXPECT_EQ(compute_profile(digit_matrix(1), residues), indexed({991, 999, 999, 599, 59, 5}));
}

TEST(compute_profile, looks_a_letter_up_at_its_first_occurrence) {
    score_matrix matrix = make_matrix(1, 1, "AB\xC1" "A");
    matrix.values[1] = {0.09, 0.01, 0.02, 0.03, 0.04};
    EXPECT_EQ(compute_profile(matrix, "AB\xC1" "C"), indexed({1, 2, 3, 9}));
}

TEST(compute_profile, a_record_longer_than_its_table_reads_only_the_table) {
    // A hand-built record may claim more than the 30 positions and 20 letters there is
    // room for; the letters and positions beyond the table take no part.
    score_matrix matrix = make_matrix(31, 1, std::string(test::amino_acids) + "Z");
    for (auto& row : matrix.values) {
        row.fill(1.0);
        row[0] = 0.5;
    }
    const profile p = compute_profile(matrix, std::string(30, 'A') + "Z");
    EXPECT_EQ(p[1], 3000);  // positions 1..30, all A
    EXPECT_EQ(p[2], 2950);  // 29 A's and the Z, which is not among the first 20 letters
    EXPECT_EQ(p[31], 50);
}

TEST(compute_profile, empty_sequence_and_missing_matrix_give_zero) {
    EXPECT_EQ(compute_profile(digit_matrix(2), ""), profile{0});
    EXPECT_EQ(compute_profile(score_matrix{}, "ACDE"), profile(5, 0));
}

TEST(compute_profile, window_sums_beyond_32_bits_are_held_at_the_bounds) {
    score_matrix huge = make_matrix(2, 1, "AB");
    huge.values[1] = {0.0, 2e7, -2e7};
    huge.values[2] = {0.0, 2e7, -2e7};
    EXPECT_EQ(compute_profile(huge, "AABB"), indexed({int_max, 0, int_min, -2000000000}));

    score_matrix odd = make_matrix(1, 1, "AB");
    odd.values[1] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()};
    EXPECT_EQ(compute_profile(odd, "ABX"), indexed({int_max, int_min, 0}));
}

// The profile of one position, found the plain way: the window positions in increasing
// order, each residue searched for in the alphabet.
std::int32_t reference_value(const score_matrix& m, std::string_view residues, std::int64_t p) {
    const auto n = static_cast<std::int64_t>(residues.size());
    double sum = 0.0;
    for (std::int64_t i = 1; i <= m.positions; ++i) {
        const std::int64_t q = p + i - m.anchor;
        if (q < 1 || q > n) {
            continue;
        }
        const std::size_t found = m.alphabet.find(residues[static_cast<std::size_t>(q - 1)]);
        const std::size_t k = found == std::string::npos ? 0 : found + 1;
        sum += m.values[static_cast<std::size_t>(i)][k];
    }
    return hundredths(sum);
}

TEST(compute_profile, matches_the_plain_window_sum_bit_for_bit) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 300; ++round) {
        const score_matrix matrix = test::random_matrix(rng);
        const auto n = std::uniform_int_distribution<std::size_t>(0, 200)(rng);
        const std::string residues = test::random_residues(rng, n);
        const profile p = compute_profile(matrix, residues);
        ASSERT_EQ(p.size(), n + 1);
        EXPECT_EQ(p[0], 0);
        for (std::size_t pos = 1; pos <= n; ++pos) {
            ASSERT_EQ(p[pos], reference_value(matrix, residues, static_cast<std::int64_t>(pos)))
                << "round " << round << " position " << pos;
        }
    }
}

TEST(compute_profiles, each_profile_comes_from_the_matrix_of_its_name) {
    matrix_set matrices;
    score_matrix* const in_profile_order[] = {&matrices.io_center, &matrices.io_nt, &matrices.io_ct,
                                              &matrices.oi_center, &matrices.oi_nt, &matrices.oi_ct};
    double value = 0.01;
    for (score_matrix* m : in_profile_order) {
        *m = make_matrix(1, 1, "A");
        m->values[1][1] = value;
        value += 0.01;
    }
    const profile_set profiles = compute_profiles(matrices, "AA");
    EXPECT_EQ(profiles.io_center, indexed({1, 1}));
    EXPECT_EQ(profiles.io_nt, indexed({2, 2}));
    EXPECT_EQ(profiles.io_ct, indexed({3, 3}));
    EXPECT_EQ(profiles.oi_center, indexed({4, 4}));
    EXPECT_EQ(profiles.oi_nt, indexed({5, 5}));
    EXPECT_EQ(profiles.oi_ct, indexed({6, 6}));
}

}  // namespace
}  // namespace quilon
