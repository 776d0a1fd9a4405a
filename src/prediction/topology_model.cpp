/*
 * Builds a topology model by walking the two candidate lists in turn, then weighs two such models
 * against each other. Each list keeps its own cursor, while one lower bound on the core start is
 * shared, so helices taken from either list push the search forward in both. The walk ends at the
 * first orientation that has nothing left to offer.
 */
#include "prediction/topology_model.h"

#include "prediction/helix_scores.h"

namespace quilon {

namespace {

bool fits(const helix& candidate, std::int32_t min_start) {
    return candidate.score >= significance_threshold && candidate.core_start >= min_start;
}

// Strength of the preference for a model with total `preferred_total` and `count`
// helices over a model with total `other_total`.
bool strongly_preferred(std::int32_t preferred_total, std::int32_t other_total, std::size_t count) {
    // Only the other total is divided: 1500 against 1400 with two helices gives 1500 - 700 = 800.
    // The count must not be 0; choose_model returns before this call when the preferred model is
    // empty.
    const double margin = static_cast<double>(preferred_total) -
                          static_cast<double>(other_total) / static_cast<double>(count);
    return margin > strong_model_margin;
}

}  // namespace

std::size_t next_significant_helix(const helix_list& list, std::size_t k, std::int32_t min_start) {
    for (; k >= 1 && k <= list.size(); ++k) {
        if (fits(list[k - 1], min_start)) {
            return k;
        }
    }
    return 0;
}

topology_model build_model(const helix_candidates& candidates, bool n_terminus_inside) {
    topology_model model;
    std::size_t io_index = 1;
    std::size_t oi_index = 1;
    bool wants_io = n_terminus_inside;
    std::int32_t min_start = 1;
    std::int64_t total = 0;
    while (model.helices.size() < max_helices) {
        const helix_list& list = wants_io ? candidates.io_helices : candidates.oi_helices;
        std::size_t& index = wants_io ? io_index : oi_index;
        // The cursor may stay on a helix already taken, since min_start then lies behind its core.
        index = next_significant_helix(list, index, min_start);
        if (index == 0) {
            break;
        }
        const helix& taken = list[index - 1];
        model.helices.push_back(taken);
        total += taken.score;
        min_start = taken.core_end + 1;
        wants_io = !wants_io;
    }
    // Summed in 64 bits, as 75 scores can exceed 32.
    model.total_score = saturated_sum(total);
    return model;
}

model_verdict choose_model(const topology_model& inside, const topology_model& outside) {
    model_verdict verdict;
    verdict.counts_differ = inside.helices.size() != outside.helices.size();
    const bool inside_wins = inside.total_score > outside.total_score;
    const topology_model& preferred = inside_wins ? inside : outside;
    const topology_model& other = inside_wins ? outside : inside;
    // Every helix taken scores at least 500, so this holds only when both models are empty.
    if (preferred.helices.empty()) {
        return verdict;
    }
    verdict.preferred = inside_wins ? preferred_model::n_terminus_inside : preferred_model::n_terminus_outside;
    verdict.strong = strongly_preferred(preferred.total_score, other.total_score, preferred.helices.size());
    return verdict;
}

}  // namespace quilon
