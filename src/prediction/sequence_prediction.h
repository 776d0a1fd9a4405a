// The whole prediction for one sequence (sequence_prediction, predict_sequence and
// preferred_topology are in quilon.h), and the step of it that starts from the profiles.
#pragma once

#include <cstdint>

#include "quilon.h"

namespace quilon {

// From the profiles of a sequence of `length` residues to the combined scores, both
// candidate lists, both topology models and the verdict.
sequence_prediction predict_from_profiles(profile_set profiles, std::int32_t length, std::int32_t min_len,
                                          std::int32_t max_len);

}  // namespace quilon
