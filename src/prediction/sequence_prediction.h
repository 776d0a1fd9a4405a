// The whole prediction for one sequence, as the report shows it: profiles, combined
// scores, both candidate lists, both topology models and the verdict. Batch tools call
// this once per sequence; it holds no state between calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "matrix/score_matrix.h"
#include "prediction/helix.h"
#include "prediction/helix_scores.h"
#include "prediction/profile.h"
#include "prediction/topology_model.h"

namespace quilon {

struct sequence_prediction {
    profile_set profiles;
    helix_scores scores;
    helix_candidates candidates;
    topology_model inside;   // N-terminus inside
    topology_model outside;  // N-terminus outside
    model_verdict verdict;

    friend bool operator==(const sequence_prediction&, const sequence_prediction&) = default;
};

// The model the verdict prefers, or nullptr when there is none.
const topology_model* preferred_topology(const sequence_prediction& prediction);

sequence_prediction predict_sequence(const matrix_set& matrices, std::string_view residues,
                                     std::int32_t min_len, std::int32_t max_len);

}  // namespace quilon
