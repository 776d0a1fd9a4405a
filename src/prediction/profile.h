// Position profiles: how well the stretch around each residue fits one converted matrix,
// in hundredths of a natural-logarithm odds unit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "matrix/score_matrix.h"

namespace quilon {

// Indexed by sequence position 1..n; entry 0 is unused and 0. Sized n + 1.
using profile = std::vector<std::int32_t>;

struct profile_set {
    profile io_center;
    profile io_nt;
    profile io_ct;
    profile oi_center;
    profile oi_nt;
    profile oi_ct;

    friend bool operator==(const profile_set&, const profile_set&) = default;
};

// 100 x sum rounded half away from zero. A value beyond the signed 32-bit range is held
// at the nearest bound; a NaN sum gives 0.
std::int32_t hundredths(double sum);

// residues[p - 1] is the residue at position p. Each residue is looked up in the
// matrix's own alphabet (first occurrence, case-sensitive); a residue the alphabet does
// not hold adds the mean of the window position (column 0).
profile compute_profile(const score_matrix& matrix, std::string_view residues);
profile_set compute_profiles(const matrix_set& matrices, std::string_view residues);

}  // namespace quilon
