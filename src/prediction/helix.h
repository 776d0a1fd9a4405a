// Candidate transmembrane helices of both orientations.
#pragma once

#include <cstdint>
#include <vector>

#include "quilon.h"

namespace quilon {

// The four arrays of one orientation, each indexed 1..n.
struct orientation_arrays {
    const score_array& score;
    const profile& center;
    const profile& nt;
    const profile& ct;
};

// Searches from scan_pos for the next centre and fills every field of `found` from centre
// to score (is_io is left to the caller); then scan_pos is the position right behind the
// core. When no centre is left, scan_pos becomes n. The arrays are read at positions 1..n only, n cut to what all four cover.
bool find_next_helix(const orientation_arrays& arrays, std::int32_t n, std::int32_t min_len,
                     std::int32_t max_len, std::int32_t& scan_pos, helix& found);

// Up to max_helices candidates per orientation, io_helices first.
helix_candidates collect_helices(const profile_set& profiles, const helix_scores& scores,
                                 std::int32_t n, std::int32_t min_len, std::int32_t max_len);

}  // namespace quilon
