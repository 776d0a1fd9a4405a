#include "prediction/helix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "prediction/helix_scores.h"
#include "prediction/prediction_inputs.h"

namespace quilon {
namespace {

using test::filled;

// The four arrays of one orientation over positions 1..n, all zero to start with.
struct orientation {
    score_array score;
    profile center;
    profile nt;
    profile ct;

    explicit orientation(std::size_t n)
        : score(filled(n, 0)), center(filled(n, 0)), nt(filled(n, 0)), ct(filled(n, 0)) {}
    orientation_arrays arrays() const { return {score, center, nt, ct}; }
};

// The inside-to-outside candidates of `io`; the other orientation has nothing to find.
helix_list io_candidates(const orientation& io, std::int32_t min_len = 17, std::int32_t max_len = 35) {
    const auto n = static_cast<std::int32_t>(io.score.size() - 1);
    const orientation none(static_cast<std::size_t>(n));
    const profile_set profiles{io.center, io.nt, io.ct, none.center, none.nt, none.ct};
    const helix_scores scores{io.score, none.score};
    const helix_candidates found = collect_helices(profiles, scores, n, min_len, max_len);
    EXPECT_TRUE(found.oi_helices.empty());
    return found.io_helices;
}

std::vector<std::int32_t> centers(const helix_list& list) {
    std::vector<std::int32_t> result;
    for (const helix& h : list) {
        result.push_back(h.center);
    }
    return result;
}

TEST(collect_helices, finds_nothing_without_a_positive_score) {
    orientation io(100);
    io.score[40] = -5;
    io.center[40] = 900;
    io.nt[30] = 900;
    EXPECT_TRUE(io_candidates(io).empty());
}

TEST(collect_helices, the_centre_window_reaches_half_min_back_and_half_max_ahead) {
    // A score of 100 at 50 and a larger one at 50 + offset, with the default lengths: the
    // window of 50 runs from 42 to 68.
    const struct {
        std::int32_t offset;
        std::vector<std::int32_t> centers;
    } cases[] = {
        {-9, {41, 50}},  // 41 first; its core ends at 49, and 41 lies outside the window of 50
        {-8, {42}},      // 42 first; 50 lies inside its core
        {18, {68}},      // 68 inside the window of 50
        {19, {50, 69}},
    };
    for (const auto& c : cases) {
        orientation io(100);
        io.score[50] = 100;
        io.score[static_cast<std::size_t>(50 + c.offset)] = 200;
        EXPECT_EQ(centers(io_candidates(io)), c.centers) << "offset " << c.offset;
    }
}

TEST(collect_helices, a_plateau_gives_its_first_position_and_resumes_behind_the_core) {
    orientation io(100);
    std::fill(io.score.begin() + 30, io.score.begin() + 46, 100);  // 30..45
    // With flat end profiles the cores end at centre + 8: the scan resumes at 39, the
    // first position behind the core of 30.
    EXPECT_EQ(centers(io_candidates(io)), (std::vector<std::int32_t>{30, 39}));
}

TEST(collect_helices, centres_stay_half_min_away_from_both_ends) {
    const struct {
        std::size_t n;
        std::size_t peak;
        std::vector<std::int32_t> centers;
    } cases[] = {
        {40, 9, {9}},  {40, 8, {}}, {40, 32, {32}}, {40, 33, {}},
        {17, 9, {9}},  {16, 8, {}}, {16, 9, {}},
    };
    for (const auto& c : cases) {
        orientation io(c.n);
        io.score[c.peak] = 1;
        EXPECT_EQ(centers(io_candidates(io)), c.centers) << "n " << c.n << " peak " << c.peak;
    }
}

TEST(collect_helices, keeps_the_first_75_helices_of_each_orientation) {
    orientation both(3040);
    for (std::size_t k = 0; k < 100; ++k) {
        both.score[20 + 30 * k] = 100;
    }
    const profile_set profiles{both.center, both.nt, both.ct, both.center, both.nt, both.ct};
    const helix_candidates found = collect_helices(profiles, {both.score, both.score}, 3040, 17, 35);
    ASSERT_EQ(found.io_helices.size(), max_helices);
    ASSERT_EQ(found.oi_helices.size(), max_helices);
    EXPECT_EQ(found.io_helices.back().center, 20 + 30 * 74);
    EXPECT_EQ(found.oi_helices.back().center, 20 + 30 * 74);
    EXPECT_TRUE(std::all_of(found.io_helices.begin(), found.io_helices.end(), [](const helix& h) { return h.is_io; }));
    EXPECT_TRUE(std::none_of(found.oi_helices.begin(), found.oi_helices.end(), [](const helix& h) { return h.is_io; }));
}

helix only_helix(const orientation& io, std::int32_t min_len = 17, std::int32_t max_len = 35) {
    const helix_list found = io_candidates(io, min_len, max_len);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? helix{} : found.front();
}

TEST(collect_helices, ties_give_the_outermost_start_the_innermost_end_and_stop_the_climbs) {
    orientation io(100);
    io.score[50] = 100;
    io.center[50] = 7;
    // N-terminal window 32..42: the climb from 42 meets a tie at once; of the two maxima
    // the outer one is the helix start. 31 lies outside the window.
    io.nt[42] = 5;
    io.nt[41] = 5;
    io.nt[35] = 50;
    io.nt[33] = 50;
    io.nt[31] = 99;
    // C-terminal window 58..68: the climb from 58 rises once, then meets a tie; of the two
    // maxima the inner one is the helix end. 69 lies outside the window.
    io.ct[58] = 1;
    io.ct[59] = 2;
    io.ct[60] = 2;
    io.ct[62] = 40;
    io.ct[66] = 40;
    io.ct[69] = 99;
    const helix expected{.center = 50, .center_score = 7, .from_pos = 33, .from_score = 50,
                         .to_pos = 62, .to_score = 40, .core_end = 59, .core_end_score = 2,
                         .core_start = 42, .core_start_score = 5, .score = 97, .is_io = true};
    EXPECT_EQ(only_helix(io), expected);
}

TEST(collect_helices, climbs_on_a_strict_rise_end_at_the_window_edges) {
    orientation io(100);
    io.score[50] = 100;
    for (std::int32_t p = 1; p <= 100; ++p) {
        io.nt[static_cast<std::size_t>(p)] = 100 - p;  // rising towards the N-terminus
        io.ct[static_cast<std::size_t>(p)] = p;        // rising towards the C-terminus
    }
    const helix expected{.center = 50, .center_score = 0, .from_pos = 32, .from_score = 68,
                         .to_pos = 68, .to_score = 68, .core_end = 68, .core_end_score = 68,
                         .core_start = 32, .core_start_score = 68, .score = 136, .is_io = true};
    EXPECT_EQ(only_helix(io), expected);
}

TEST(collect_helices, end_windows_and_climbs_end_at_the_sequence_ends) {
    orientation io(25);
    io.score[9] = 100;
    for (std::int32_t p = 1; p <= 25; ++p) {
        io.nt[static_cast<std::size_t>(p)] = 100 - p;
        io.ct[static_cast<std::size_t>(p)] = p;
    }
    const helix expected{.center = 9, .center_score = 0, .from_pos = 1, .from_score = 99,
                         .to_pos = 25, .to_score = 25, .core_end = 25, .core_end_score = 25,
                         .core_start = 1, .core_start_score = 99, .score = 124, .is_io = true};
    EXPECT_EQ(only_helix(io), expected);
}

TEST(collect_helices, a_short_half_max_shrinks_the_end_windows_to_their_first_position) {
    // min_len 20, max_len 10: half_min 10, half_max 5.
    orientation io(60);
    io.score[30] = 100;
    io.center[30] = 3;
    for (std::int32_t p = 1; p <= 60; ++p) {
        io.nt[static_cast<std::size_t>(p)] = p;
        io.ct[static_cast<std::size_t>(p)] = -p;
    }
    const helix expected{.center = 30, .center_score = 3, .from_pos = 25, .from_score = 25,
                         .to_pos = 40, .to_score = -40, .core_end = 40, .core_end_score = -40,
                         .core_start = 20, .core_start_score = 20, .score = -12, .is_io = true};
    EXPECT_EQ(only_helix(io, 20, 10), expected);
}

TEST(find_next_helix, moves_scan_pos_behind_the_core_or_to_the_end) {
    orientation io(100);
    io.score[9] = 100;
    io.ct[18] = 1;  // the core end climbs one step, to 18
    helix found;
    std::int32_t scan_pos = -5;  // a start before half_min + 1 begins the search there
    ASSERT_TRUE(find_next_helix(io.arrays(), 100, 17, 35, scan_pos, found));
    EXPECT_EQ(found.center, 9);
    EXPECT_EQ(found.core_end, 18);
    EXPECT_EQ(scan_pos, 19);
    EXPECT_FALSE(find_next_helix(io.arrays(), 100, 17, 35, scan_pos, found));
    EXPECT_EQ(scan_pos, 100);
}

TEST(find_next_helix, reads_no_further_than_the_arrays_and_refuses_lengths_out_of_reach) {
    orientation io(30);
    io.score[20] = 100;
    helix found;
    std::int32_t scan_pos = 1;
    // A length beyond the arrays is cut to what they cover.
    ASSERT_TRUE(find_next_helix(io.arrays(), 5000, 17, 35, scan_pos, found));
    EXPECT_EQ(found.center, 20);
    EXPECT_EQ(found.to_pos, 28);
    EXPECT_FALSE(find_next_helix(io.arrays(), 5000, 17, 35, scan_pos, found));
    EXPECT_EQ(scan_pos, 5000);
    const orientation none(30);
    const helix_candidates all = collect_helices({io.center, io.nt, io.ct, none.center, none.nt, none.ct},
                                                 {io.score, none.score}, 5000, 17, 35);
    EXPECT_EQ(all.io_helices.size(), 1u);
    EXPECT_TRUE(all.oi_helices.empty());
    for (const auto& [min_len, max_len] : {std::pair{-2, 35}, std::pair{17, -3}}) {
        scan_pos = 1;
        EXPECT_FALSE(find_next_helix(io.arrays(), 30, min_len, max_len, scan_pos, found));
        EXPECT_EQ(scan_pos, 30);
    }
}

// Whether i would be taken as a centre by a search that reaches it.
bool qualifies(const score_array& s, std::int64_t n, const half_widths& w, std::int64_t i) {
    if (i <= w.half_min || i > n - w.half_min || s[static_cast<std::size_t>(i)] <= 0) {
        return false;
    }
    const auto first = s.begin() + (i - w.half_min);
    const auto last = s.begin() + std::min(i + w.half_max, n) + 1;
    return *std::max_element(first, last) == s[static_cast<std::size_t>(i)];
}

void check_range_max(const profile& values, std::int64_t first, std::int64_t last, std::int32_t pos,
                     std::int32_t value) {
    ASSERT_GE(pos, first);
    ASSERT_LE(pos, last);
    EXPECT_EQ(values[static_cast<std::size_t>(pos)], value);
    for (std::int64_t k = first; k <= last; ++k) {
        EXPECT_TRUE(values[static_cast<std::size_t>(k)] < value ||
                    (values[static_cast<std::size_t>(k)] == value && k >= pos));
    }
}

void check_orientation(const helix_list& list, bool is_io, const orientation_arrays& a, std::int64_t n,
                       const half_widths& w) {
    ASSERT_LE(list.size(), max_helices);
    std::int64_t searched_from = 1;
    for (const helix& h : list) {
        const std::int64_t i = h.center;
        EXPECT_EQ(h.is_io, is_io);
        // The scan took the first centre it reached.
        EXPECT_TRUE(qualifies(a.score, n, w, i));
        EXPECT_GE(i, searched_from) << "centre inside the previous core";
        for (std::int64_t k = searched_from; k < i; ++k) {
            EXPECT_FALSE(qualifies(a.score, n, w, k)) << "skipped centre " << k;
        }
        searched_from = h.core_end + 1;
        EXPECT_EQ(h.center_score, a.center[static_cast<std::size_t>(i)]);
        EXPECT_EQ(h.score, a.score[static_cast<std::size_t>(i)]);
        EXPECT_EQ(h.score, h.from_score + h.center_score + h.to_score);
        EXPECT_EQ(h.core_start_score, a.nt[static_cast<std::size_t>(h.core_start)]);
        EXPECT_EQ(h.core_end_score, a.ct[static_cast<std::size_t>(h.core_end)]);
        // The ordering of the record.
        EXPECT_LE(h.from_pos, h.core_start);
        EXPECT_LE(h.core_start, i - w.half_min);
        EXPECT_LE(i + w.half_min, h.core_end);
        EXPECT_LE(h.core_end, h.to_pos);
        EXPECT_GE(h.from_pos, std::max<std::int64_t>(1, i - w.half_max));
        EXPECT_LE(h.to_pos, std::min(n, i + w.half_max));
        // The ends are the first maxima of the end windows.
        check_range_max(a.nt, std::max<std::int64_t>(1, i - w.half_max), i - w.half_min, h.from_pos, h.from_score);
        check_range_max(a.ct, i + w.half_min, std::min(n, i + w.half_max), h.to_pos, h.to_score);
        // The core ends are the first local maxima met walking outwards.
        for (std::int64_t k = h.core_start; k < i - w.half_min; ++k) {
            EXPECT_GT(a.nt[static_cast<std::size_t>(k)], a.nt[static_cast<std::size_t>(k + 1)]);
        }
        if (h.core_start > std::max<std::int64_t>(1, i - w.half_max)) {
            EXPECT_LE(a.nt[static_cast<std::size_t>(h.core_start - 1)], h.core_start_score);
        }
        for (std::int64_t k = i + w.half_min; k < h.core_end; ++k) {
            EXPECT_LT(a.ct[static_cast<std::size_t>(k)], a.ct[static_cast<std::size_t>(k + 1)]);
        }
        if (h.core_end < std::min(n, i + w.half_max)) {
            EXPECT_LE(a.ct[static_cast<std::size_t>(h.core_end + 1)], h.core_end_score);
        }
    }
    // The scan ends at the 75th helix, or when it resumes at n or behind: a centre at n
    // (possible when half_min is 0) right behind the last core is not searched for.
    if (list.size() < max_helices && searched_from < n) {
        for (std::int64_t k = searched_from; k <= n; ++k) {
            EXPECT_FALSE(qualifies(a.score, n, w, k)) << "missed centre " << k;
        }
    }
}

TEST(collect_helices, every_record_keeps_its_invariants_on_random_sequences) {
    std::mt19937 rng(4711);
    std::size_t seen = 0;
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        const matrix_set matrices = test::random_matrix_set(rng);
        const auto n = std::uniform_int_distribution<std::int32_t>(0, 2500)(rng);
        const std::string residues = test::random_residues(rng, static_cast<std::size_t>(n));
        const bool defaults = round % 2 == 0;
        const std::int32_t min_len = defaults ? 17 : std::uniform_int_distribution<std::int32_t>(-1, 30)(rng);
        const std::int32_t max_len =
            defaults ? 35 : std::uniform_int_distribution<std::int32_t>(std::max(min_len - 1, -2), 50)(rng);
        const half_widths w = helix_half_widths(min_len, max_len);
        const profile_set p = compute_profiles(matrices, residues);
        const helix_scores s = compute_helix_scores(p, min_len, max_len);
        const helix_candidates found = collect_helices(p, s, n, min_len, max_len);
        SCOPED_TRACE("round " + std::to_string(round));
        check_orientation(found.io_helices, true, {s.io_score, p.io_center, p.io_nt, p.io_ct}, n, w);
        check_orientation(found.oi_helices, false, {s.oi_score, p.oi_center, p.oi_nt, p.oi_ct}, n, w);
        seen += found.io_helices.size() + found.oi_helices.size();
    }
    EXPECT_GT(seen, 1000u);  // the random inputs do produce candidates
}

}  // namespace
}  // namespace quilon
