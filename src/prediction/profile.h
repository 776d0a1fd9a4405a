// Position profiles: how well the stretch around each residue fits one converted matrix,
// in hundredths of a natural-logarithm odds unit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quilon.h"

namespace quilon {

// residues[p - 1] is the residue at position p. Each residue is looked up in the
// matrix's own alphabet (first occurrence, case-sensitive); a residue the alphabet does
// not hold adds the mean of the window position (column 0).
profile compute_profile(const score_matrix& matrix, std::string_view residues);
profile_set compute_profiles(const matrix_set& matrices, std::string_view residues);

}  // namespace quilon
