// Candidate transmembrane helices of both orientations.
#pragma once

#include <cstdint>
#include <vector>

#include "prediction/helix_scores.h"

namespace quilon {

inline constexpr std::size_t max_helices = 75;

struct helix {
    std::int32_t center = 0;
    std::int32_t center_score = 0;
    std::int32_t from_pos = 0;
    std::int32_t from_score = 0;
    std::int32_t to_pos = 0;
    std::int32_t to_score = 0;
    std::int32_t core_end = 0;
    std::int32_t core_end_score = 0;
    std::int32_t core_start = 0;
    std::int32_t core_start_score = 0;
    std::int32_t score = 0;
    bool is_io = false;

    friend bool operator==(const helix&, const helix&) = default;
};

// At most max_helices entries, in increasing order of centre. Entry k of the lists the
// reports speak of is element k - 1.
using helix_list = std::vector<helix>;

// The four arrays of one orientation, each indexed 1..n.
struct orientation_arrays {
    const score_array& score;
    const profile& center;
    const profile& nt;
    const profile& ct;
};

// Searches from scan_pos for the next centre and fills fields 1 to 11 of `found`; then
// scan_pos is the position right behind the core. When no centre is left, scan_pos
// becomes n. The arrays are read at positions 1..n only, n cut to what all four cover.
bool find_next_helix(const orientation_arrays& arrays, std::int32_t n, std::int32_t min_len,
                     std::int32_t max_len, std::int32_t& scan_pos, helix& found);

struct helix_candidates {
    helix_list io_helices;
    helix_list oi_helices;

    friend bool operator==(const helix_candidates&, const helix_candidates&) = default;
};

// Up to max_helices candidates per orientation, io_helices first.
helix_candidates collect_helices(const profile_set& profiles, const helix_scores& scores,
                                 std::int32_t n, std::int32_t min_len, std::int32_t max_len);

}  // namespace quilon
