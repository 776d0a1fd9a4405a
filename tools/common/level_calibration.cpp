/*
 * Finds the background scale at which a wanted share of the globular training proteins still gets
 * a helix. calibrate_level scores those proteins with the matrices at their present scale,
 * level_shift turns the ranked best scores into a distance from the threshold, and scale_for_shift
 * turns that distance into a new scale. The shift is relative, so the scores must come from the
 * same matrices that are then rescaled.
 */
#include "common/level_calibration.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/topology_scoring.h"
#include "quilon.h"

namespace quilon::tools {

std::int32_t best_combined_score(const matrix_set& matrices, const std::string& residues, std::int32_t min_len,
                                 std::int32_t max_len) {
    const sequence_prediction prediction = predict_sequence(matrices, residues, min_len, max_len);
    const half_widths half = helix_half_widths(min_len, max_len);
    const auto n = static_cast<std::int64_t>(residues.size());
    std::int32_t best = no_combined_score;
    // Positions count from 1. A sequence shorter than 2 × half_min + 1 leaves the loop empty, and
    // the sentinel is returned.
    for (const score_array* scores : {&prediction.scores.io_score, &prediction.scores.oi_score})
        for (std::int64_t i = half.half_min + 1; i <= n - half.half_min; ++i)
            best = std::max(best, (*scores)[static_cast<std::size_t>(i)]);
    return best;
}

std::int32_t combined_window_positions(const trained_matrices& trained) {
    const auto length = [&](matrix_role role) {
        return static_cast<std::int32_t>(trained.tables[static_cast<std::size_t>(role)].frequencies.size());
    };
    return length(matrix_role::io_center) + length(matrix_role::io_nt) + length(matrix_role::io_ct);
}

double level_shift(std::vector<std::int32_t> best_scores, double share) {
    if (best_scores.empty()) return 0.0;
    std::sort(best_scores.begin(), best_scores.end(), std::greater<>());
    const auto count = best_scores.size();
    const auto kept = std::min(count, static_cast<std::size_t>(std::floor(share * static_cast<double>(count))));
    // Scores 500, 300, 100 and 0 with a share of 0.25 keep one: at is 500, below is 300, the
    // boundary 400. With none kept the boundary lies 100 above the best score, with all kept 100
    // below the lowest.
    const double below = best_scores[std::min(kept, count - 1)];
    const double at = kept > 0 ? best_scores[kept - 1] : below + 200.0;
    const double boundary = kept < count ? (below + at) / 2.0 : below - 100.0;
    return significance_threshold - boundary;
}

double scale_for_shift(const trained_matrices& trained, double shift) {
    const double positions = combined_window_positions(trained);
    // A shift of 100 over 50 positions multiplies the scale by exp(-0.02), about 0.980; a smaller
    // background raises the scores.
    return trained.background_scale * std::exp(-shift / (100.0 * positions));
}

std::vector<std::int32_t> globular_best_scores(const trained_matrices& trained,
                                               const std::vector<topology_record>& records, std::int32_t min_len,
                                               std::int32_t max_len, unsigned threads) {
    std::vector<const topology_record*> globular;
    for (const auto& r : records)
        if (r.kind == record_kind::globular) globular.push_back(&r);
    const matrix_set matrices = converted_matrices(trained);
    std::vector<std::int32_t> best(globular.size());
    // Each task writes only its own slot, so the result does not depend on the thread count.
    run_parallel(globular.size(), threads, [&](std::size_t k) {
        best[k] = best_combined_score(matrices, upper_cased(globular[k]->residues), min_len, max_len);
    });
    // A protein too short for a helix gets none at any level; as the boundary it would move
    // the level a million hundredths.
    std::erase(best, no_combined_score);
    return best;
}

void calibrate_level(trained_matrices& trained, const std::vector<topology_record>& records, double share,
                     std::int32_t min_len, std::int32_t max_len, unsigned threads) {
    const std::vector<std::int32_t> best = globular_best_scores(trained, records, min_len, max_len, threads);
    trained.background_scale = scale_for_shift(trained, level_shift(best, share));
}

}  // namespace quilon::tools
