// A plain enumeration of the signal-peptide model's site search: every split of every
// site scored from the model's definition. The tests and the model file's fuzz target hold
// signal_sites to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "prediction/signal_peptide.h"

namespace quilon::reference {

// The row is indexed by a letter's place in signal_alphabet. A residue the alphabet lacks scores
// 0, so it adds nothing to any of the sums below.
inline std::int32_t value_of(const letter_scores& row, char residue) {
    const std::size_t j = signal_alphabet.find(residue);
    return j == std::string_view::npos ? 0 : row[j];
}

// Callers check the length with fits first, since it indexes length_scores directly. With shortest
// = 3, positions 4 to 8 have length 5 and take entry 2.
inline std::int32_t region_value(const region_model& region, std::string_view residues, std::int32_t first,
                          std::int32_t last) {
    std::int32_t sum = region.length_scores[static_cast<std::size_t>(last - first + 1 - region.shortest)];
    // Positions count from 1, so position p is read at index p - 1.
    for (std::int32_t p = first; p <= last; ++p) sum += value_of(region.composition, residues[p - 1]);
    return sum;
}

inline bool fits(const region_model& region, std::int32_t length) {
    return length >= region.shortest && length <= region.longest();
}

// Segments from the start on, each search going on behind the window just found.
inline std::vector<std::int32_t> segment_starts(const signal_peptide_model& model, std::string_view residues) {
    std::vector<std::int32_t> starts;
    const auto n = static_cast<std::int32_t>(residues.size());
    const std::int32_t w = model.segment_window;
    // The last window starts at n - w + 1: with n = 10 and w = 4, q = 7 is still tried. A sequence
    // shorter than the window has no segments.
    for (std::int32_t q = 1; q + w - 1 <= n;) {
        std::int64_t sum = 0;
        for (std::int32_t p = q; p < q + w; ++p) sum += value_of(model.hydropathy, residues[p - 1]);
        // Comparing the sum with w times the threshold tests the window's mean without a rounding
        // division; the product is formed in 64 bits, where it cannot overflow.
        if (sum >= std::int64_t{w} * model.segment_threshold) {
            starts.push_back(q);
            q += w;
        } else {
            ++q;
        }
    }
    return starts;
}

inline std::int32_t context_of(const signal_peptide_model& model, std::string_view residues, std::int32_t c) {
    const auto n = static_cast<std::int32_t>(residues.size());
    std::int32_t sum = 0;
    std::size_t row = 0;
    for (std::int32_t offset = model.cleavage_first; offset <= model.cleavage_last; ++offset) {
        if (offset == 0) continue;
        // There is no offset 0: offset -1 is c itself and offset 1 is c + 1. With c = 20, offset
        // -3 gives position 18.
        const std::int32_t p = offset < 0 ? c + 1 + offset : c + offset;
        if (p >= 1 && p <= n) sum += value_of(model.cleavage[row], residues[p - 1]);
        // The row moves on even when the position lies off the sequence, so each row stays tied to
        // its offset.
        ++row;
    }
    for (std::int32_t p = c + model.mature_first; p <= std::min(n, c + model.mature_last); ++p)
        sum += value_of(model.mature, residues[p - 1]);
    return sum;
}

// Every site with its best split: b and then a in increasing order, a later split kept
// only when it scores more.
inline std::vector<signal_site> enumerated_sites(const signal_peptide_model& model, std::string_view residues) {
    std::vector<signal_site> sites;
    const auto n = static_cast<std::int32_t>(residues.size());
    const std::vector<std::int32_t> starts = segment_starts(model, residues);
    // The last downstream entry serves its own count and all higher ones: with 4 entries, 5
    // segments behind the site count as 3.
    const auto most_segments = static_cast<std::int32_t>(model.downstream.size()) - 1;
    // At least one residue must follow the cleavage, hence n - 1.
    for (std::int32_t c = 1; c <= std::min(model.longest_signal, n - 1); ++c) {
        std::optional<signal_site> best;
        for (std::int32_t b = 1; b < c; ++b) {
            if (!fits(model.c_region, c - b)) continue;
            for (std::int32_t a = 1; a < b; ++a) {
                if (!fits(model.n_region, a) || !fits(model.h_region, b - a)) continue;
                const std::int32_t score = region_value(model.n_region, residues, 1, a) +
                                           region_value(model.h_region, residues, a + 1, b) +
                                           region_value(model.c_region, residues, b + 1, c);
                if (!best || score > best->score) best = signal_site{score, a, b, c, 0};
            }
        }
        if (!best) continue;
        const auto behind = static_cast<std::int32_t>(
            std::count_if(starts.begin(), starts.end(), [c](std::int32_t q) { return q > c; }));
        best->segments_after = std::min(behind, most_segments);
        // These terms depend on c alone, so adding them after the search cannot change which split
        // wins.
        best->score += context_of(model, residues, c) + model.downstream[static_cast<std::size_t>(best->segments_after)];
        sites.push_back(*best);
    }
    return sites;
}

}  // namespace quilon::reference
