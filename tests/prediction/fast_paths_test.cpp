// The profiles, combined scores and helix candidates against plain readings of their
// rules on many random inputs: short and long sequences (several blocks and chunks of
// positions), windows longer than the sequence, anchors outside the window, letters
// outside the alphabet, values large enough to leave the 32-bit range, and end windows
// with half_max below half_min.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "prediction/helix.h"
#include "prediction/helix_scores.h"
#include "prediction/prediction_inputs.h"
#include "prediction/profile.h"

namespace quilon {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

std::int32_t pick(std::mt19937& rng, std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(rng);
}

// --- profiles ---

// 100 x sum rounded half away from zero, held at the 32-bit bounds, 0 for a NaN.
std::int32_t plain_hundredths(double sum) {
    const double product = 100.0 * sum;
    if (std::isnan(product)) {
        return 0;
    }
    const double rounded = std::trunc(product >= 0 ? product + 0.5 : product - 0.5);
    if (rounded >= 2147483647.0) {
        return int_max;
    }
    if (rounded <= -2147483648.0) {
        return int_min;
    }
    return static_cast<std::int32_t>(rounded);
}

// The profile the plain way: for every position the window positions 1..positions in
// increasing order (the table holds at most 30), each residue inside the sequence looked
// up in the first 20 letters of the alphabet.
profile plain_profile(const score_matrix& m, std::string_view residues) {
    const auto n = static_cast<std::int64_t>(residues.size());
    const std::string_view alphabet = std::string_view(m.alphabet).substr(0, max_letters);
    profile result(residues.size() + 1, 0);
    for (std::int64_t p = 1; p <= n; ++p) {
        double sum = 0.0;
        for (std::int64_t i = 1; i <= std::min(m.positions, max_positions); ++i) {
            const std::int64_t q = p + i - m.anchor;
            if (q < 1 || q > n) {
                continue;
            }
            const std::size_t found = alphabet.find(residues[static_cast<std::size_t>(q - 1)]);
            const std::size_t k = found == std::string_view::npos ? 0 : found + 1;
            sum += m.values[static_cast<std::size_t>(i)][k];
        }
        result[static_cast<std::size_t>(p)] = plain_hundredths(sum);
    }
    return result;
}

// A random matrix that may be missing (no positions), have its anchor far outside the
// window, hold letters twice or more than 20 of them, or hold values whose window sums
// leave the 32-bit range in hundredths, infinities and NaNs.
score_matrix odd_matrix(std::mt19937& rng) {
    score_matrix m = test::random_matrix(rng);
    switch (pick(rng, 0, 9)) {
        case 0: m.positions = 0; break;
        case 1: m.anchor = pick(rng, 0, 1) == 0 ? pick(rng, -200, -5) : pick(rng, 40, 300); break;
        case 2: m.anchor = pick(rng, 0, 1) == 0 ? int_min : int_max; break;
        case 3: m.alphabet = "AACDEFGHIKLMNPQRSTVWYX"; break;
        case 4:
            for (auto& row : m.values) {
                for (double& v : row) v *= 2e6;
            }
            break;
        case 5: {
            auto& row = m.values[static_cast<std::size_t>(pick(rng, 1, m.positions))];
            row[static_cast<std::size_t>(pick(rng, 0, m.letter_count))] =
                pick(rng, 0, 2) == 0 ? std::numeric_limits<double>::quiet_NaN()
                                     : (pick(rng, 0, 1) == 0 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
            break;
        }
        default: break;
    }
    return m;
}

TEST(profile_fast_path, equals_the_plain_window_sums_on_random_inputs) {
    std::mt19937 rng(3141);
    for (int round = 0; round < 600 && !HasFailure(); ++round) {
        const score_matrix m = odd_matrix(rng);
        // Short sequences, around one block of positions, and several chunks of blocks.
        const auto n = static_cast<std::size_t>(round % 3 == 0 ? pick(rng, 0, 40) : pick(rng, 0, 900));
        const std::string residues = test::random_residues(rng, n);
        ASSERT_EQ(compute_profile(m, residues), plain_profile(m, residues))
            << "round " << round << " n " << n << " positions " << m.positions << " anchor " << m.anchor;
    }
}

TEST(profile_fast_path, compute_profiles_looks_each_alphabet_up_for_its_own_matrix) {
    std::mt19937 rng(2718);
    for (int round = 0; round < 100 && !HasFailure(); ++round) {
        matrix_set matrices = test::random_matrix_set(rng);
        if (round % 2 == 0) {
            // The same alphabet in a row, as in a matrix file, with one differing now and then.
            for (score_matrix* m : {&matrices.io_nt, &matrices.io_ct, &matrices.oi_center, &matrices.oi_nt,
                                    &matrices.oi_ct}) {
                m->alphabet = matrices.io_center.alphabet;
            }
            matrices.oi_nt.alphabet = test::amino_acids;
        }
        const std::string residues = test::random_residues(rng, static_cast<std::size_t>(pick(rng, 0, 400)));
        const profile_set p = compute_profiles(matrices, residues);
        EXPECT_EQ(p.io_center, plain_profile(matrices.io_center, residues)) << round;
        EXPECT_EQ(p.io_nt, plain_profile(matrices.io_nt, residues)) << round;
        EXPECT_EQ(p.io_ct, plain_profile(matrices.io_ct, residues)) << round;
        EXPECT_EQ(p.oi_center, plain_profile(matrices.oi_center, residues)) << round;
        EXPECT_EQ(p.oi_nt, plain_profile(matrices.oi_nt, residues)) << round;
        EXPECT_EQ(p.oi_ct, plain_profile(matrices.oi_ct, residues)) << round;
    }
}

// --- combined scores ---

// The largest of values[first..last], values[first] when last < first.
std::int64_t plain_max(const std::vector<std::int32_t>& values, std::int64_t first, std::int64_t last) {
    std::int64_t best = values[static_cast<std::size_t>(first)];
    for (std::int64_t k = first; k <= last; ++k) {
        best = std::max<std::int64_t>(best, values[static_cast<std::size_t>(k)]);
    }
    return best;
}

score_array plain_scores(const profile& c, const profile& nt, const profile& ct, std::int32_t min_len,
                         std::int32_t max_len) {
    const auto n = static_cast<std::int64_t>(std::min({c.size(), nt.size(), ct.size()})) - 1;
    const std::int64_t hmin = min_len / 2;
    const std::int64_t hmax = (std::int64_t{max_len} + 1) / 2;
    score_array out(static_cast<std::size_t>(n) + 1, 0);
    for (std::int64_t i = hmin + 1; i <= n - hmin; ++i) {
        const std::int64_t sum = c[static_cast<std::size_t>(i)] +
                                 plain_max(nt, std::max<std::int64_t>(1, i - hmax), i - hmin) +
                                 plain_max(ct, i + hmin, std::min(n, i + hmax));
        out[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, int_min, int_max));
    }
    return out;
}

// Values around zero, or now and then near the 32-bit bounds or near a half, a third or a
// quarter of them (one of these per array), so that some sums of three leave the range.
profile random_profile(std::mt19937& rng, std::size_t n, bool extreme) {
    profile values(n + 1, 0);
    const std::int32_t part = pick(rng, 1, 4);
    for (std::size_t p = 1; p <= n; ++p) {
        if (extreme && pick(rng, 0, 3) == 0) {
            const std::int32_t large = int_max / part - pick(rng, 0, 9);
            values[p] = pick(rng, 0, 1) == 0 ? large : -large - 1;
        } else {
            values[p] = pick(rng, -400, 400);
        }
    }
    return values;
}

TEST(combine_scores_fast_path, equals_the_plain_window_maxima_on_random_inputs) {
    std::mt19937 rng(1618);
    for (int round = 0; round < 1500 && !HasFailure(); ++round) {
        const auto n = static_cast<std::size_t>(round % 2 == 0 ? pick(rng, 0, 60) : pick(rng, 0, 700));
        const bool extreme = round % 5 == 0;
        // Now and then one profile shorter than the others: the shortest decides.
        const profile c = random_profile(rng, n, extreme);
        const profile nt = random_profile(rng, round % 7 == 0 ? n / 2 : n, extreme);
        const profile ct = random_profile(rng, n, extreme);
        // Lengths from -1 and -2 (half-widths 0) to beyond the sequence and to the end of the
        // 32-bit range, half_max < half_min included.
        const std::int32_t min_len = round % 11 == 0 ? int_max - pick(rng, 0, 1) : pick(rng, -1, 60);
        const std::int32_t max_len = round % 13 == 0 ? int_max - pick(rng, 0, 1) : pick(rng, -2, 80);
        ASSERT_EQ(combine_scores(c, nt, ct, min_len, max_len), plain_scores(c, nt, ct, min_len, max_len))
            << "round " << round << " n " << n << " lengths " << min_len << " " << max_len;
    }
}

// --- helix candidates ---

struct plain_best {
    std::int32_t value;
    std::int32_t position;
};

plain_best plain_range_max(const std::vector<std::int32_t>& values, std::int64_t first, std::int64_t last) {
    plain_best best{values[static_cast<std::size_t>(first)], static_cast<std::int32_t>(first)};
    for (std::int64_t k = first; k <= last; ++k) {
        if (values[static_cast<std::size_t>(k)] > best.value) {
            best = {values[static_cast<std::size_t>(k)], static_cast<std::int32_t>(k)};
        }
    }
    return best;
}

// One orientation the plain way: the search restarts behind each core and tests every
// position against the whole of its window.
helix_list plain_orientation(const orientation_arrays& a, std::int64_t n, std::int32_t min_len, std::int32_t max_len,
                             bool is_io) {
    const std::int64_t hmin = min_len / 2;
    const std::int64_t hmax = (std::int64_t{max_len} + 1) / 2;
    helix_list list;
    std::int64_t scan_pos = 1;
    do {
        std::int64_t center = 0;
        for (std::int64_t i = scan_pos > hmin ? scan_pos : hmin + 1; i <= n - hmin && center == 0; ++i) {
            const std::int32_t s = a.score[static_cast<std::size_t>(i)];
            if (s > 0 && plain_range_max(a.score, i - hmin, std::min(i + hmax, n)).value == s) {
                center = i;
            }
        }
        if (center == 0) {
            break;
        }
        helix h;
        h.center = static_cast<std::int32_t>(center);
        h.center_score = a.center[static_cast<std::size_t>(center)];
        const plain_best from = plain_range_max(a.nt, std::max<std::int64_t>(1, center - hmax), center - hmin);
        const plain_best to = plain_range_max(a.ct, center + hmin, std::min(n, center + hmax));
        h.from_pos = from.position;
        h.from_score = from.value;
        h.to_pos = to.position;
        h.to_score = to.value;
        std::int64_t k = center - hmin;
        const auto nt_at = [&a](std::int64_t q) { return a.nt[static_cast<std::size_t>(q)]; };
        const auto ct_at = [&a](std::int64_t q) { return a.ct[static_cast<std::size_t>(q)]; };
        while (k - 1 >= 1 && k - 1 >= center - hmax && nt_at(k - 1) > nt_at(k)) {
            --k;
        }
        h.core_start = static_cast<std::int32_t>(k);
        h.core_start_score = nt_at(k);
        k = center + hmin;
        while (k + 1 <= n && k + 1 <= center + hmax && ct_at(k + 1) > ct_at(k)) {
            ++k;
        }
        h.core_end = static_cast<std::int32_t>(k);
        h.core_end_score = ct_at(k);
        h.score = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            std::int64_t{h.from_score} + h.center_score + h.to_score, int_min, int_max));
        h.is_io = is_io;
        list.push_back(h);
        scan_pos = h.core_end + 1;
    } while (scan_pos < n && list.size() < max_helices);
    return list;
}

TEST(collect_helices_fast_path, equals_the_plain_search_on_random_inputs) {
    std::mt19937 rng(1414);
    std::size_t seen = 0;
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
        const matrix_set matrices = test::random_matrix_set(rng);
        const auto n = pick(rng, 0, round % 3 == 0 ? 40 : 1500);
        const std::string residues = test::random_residues(rng, static_cast<std::size_t>(n));
        const bool defaults = round % 2 == 0;
        const std::int32_t min_len = defaults ? 17 : pick(rng, -1, 40);
        const std::int32_t max_len = defaults ? 35 : (round % 7 == 1 ? int_max : pick(rng, -2, 50));
        const profile_set p = compute_profiles(matrices, residues);
        const helix_scores s = compute_helix_scores(p, min_len, max_len);
        const helix_candidates found = collect_helices(p, s, n, min_len, max_len);
        SCOPED_TRACE("round " + std::to_string(round) + " n " + std::to_string(n) + " lengths " +
                     std::to_string(min_len) + " " + std::to_string(max_len));
        const orientation_arrays io{s.io_score, p.io_center, p.io_nt, p.io_ct};
        const orientation_arrays oi{s.oi_score, p.oi_center, p.oi_nt, p.oi_ct};
        EXPECT_EQ(found.io_helices, plain_orientation(io, n, min_len, max_len, true));
        EXPECT_EQ(found.oi_helices, plain_orientation(oi, n, min_len, max_len, false));
        seen += found.io_helices.size() + found.oi_helices.size();
    }
    EXPECT_GT(seen, 1000u);  // the random inputs do produce candidates
}

}  // namespace
}  // namespace quilon
