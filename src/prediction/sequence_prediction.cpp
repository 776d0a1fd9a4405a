/*
 * Runs the stages of one prediction in a fixed order, each reading what earlier ones stored in the
 * same result: profiles give scores, both give the helix candidates, these give two models, and
 * the models give the verdict.
 */
#include "prediction/sequence_prediction.h"

#include <utility>

#include "prediction/helix.h"
#include "prediction/helix_scores.h"
#include "prediction/profile.h"
#include "prediction/topology_model.h"

namespace quilon {

// The pointer refers into `prediction`, so it is valid only as long as that object; it is nullptr
// when neither model is preferred.
const topology_model* preferred_topology(const sequence_prediction& prediction) {
    switch (prediction.verdict.preferred) {
        case preferred_model::n_terminus_inside: return &prediction.inside;
        case preferred_model::n_terminus_outside: return &prediction.outside;
        case preferred_model::none: break;
    }
    return nullptr;
}

sequence_prediction predict_from_profiles(profile_set profiles, std::int32_t length, std::int32_t min_len,
                                          std::int32_t max_len) {
    sequence_prediction result;
    // Must come first: the scores and candidates below read result.profiles, and the parameter is
    // moved from.
    result.profiles = std::move(profiles);
    result.scores = compute_helix_scores(result.profiles, min_len, max_len);
    result.candidates = collect_helices(result.profiles, result.scores, length, min_len, max_len);
    result.inside = build_model(result.candidates, true);
    result.outside = build_model(result.candidates, false);
    result.verdict = choose_model(result.inside, result.outside);
    return result;
}

sequence_prediction predict_sequence(const matrix_set& matrices, std::string_view residues,
                                     std::int32_t min_len, std::int32_t max_len) {
    // For 300 residues the profiles hold 301 entries, index 0 unused, and the length passed is
    // 300.
    return predict_from_profiles(compute_profiles(matrices, residues), static_cast<std::int32_t>(residues.size()),
                                 min_len, max_len);
}

}  // namespace quilon
