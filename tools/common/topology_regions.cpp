/*
 * Lays a topology model's helices over a sequence as consecutive regions and renders these as
 * letters or as compact text. topology_regions walks the helices in order, trimming shared ends
 * and filling the gaps with loops whose side follows from helix orientation. The renderers and
 * first_side work on that list, and regions_behind_signal cuts it off at the signal peptide.
 * Membrane regions point into the model's helix list, so the model must outlive them and stay
 * unchanged.
 */
#include "common/topology_regions.h"

#include <algorithm>
#include <string>

namespace quilon::tools {
namespace {

// The last residue of helix a's region when helix b follows it.
std::int32_t boundary(const helix& a, const helix& b) {
    if (b.from_pos > a.to_pos) return a.to_pos;
    // The sum is formed in 64 bits so that large positions cannot overflow. With a ending at 30
    // and b starting at 26 the middle is 28, so a keeps up to 28 and b starts at 29.
    const std::int32_t middle = static_cast<std::int32_t>((static_cast<std::int64_t>(b.from_pos) + a.to_pos) / 2);
    // The upper bound is raised to a.center if the centres coincide or are reversed, because
    // std::clamp needs its bounds in order.
    return std::clamp(middle, a.center, std::max(a.center, b.center - 1));
}

// The side a loop lies on: before an inside-to-outside helix it is inside.
region_kind side_before(const helix& h) { return h.is_io ? region_kind::inside : region_kind::outside; }
region_kind side_after(const helix& h) { return h.is_io ? region_kind::outside : region_kind::inside; }

void add_loop(std::vector<topology_region>& regions, region_kind side, std::int32_t first, std::int32_t last) {
    // Adjacent helices leave first one past last, and then no empty region is stored.
    if (first <= last) regions.push_back({side, first, last, nullptr});
}

char region_letter(region_kind kind) {
    return kind == region_kind::membrane ? 'M' : kind == region_kind::inside ? 'I' : 'O';
}

std::int32_t region_length(const topology_region& region) { return region.last - region.first + 1; }

// The residue of two touching membrane regions that becomes the loop between them: taken
// from the longer one, and never the only residue of a region.
std::int32_t separating_residue(const topology_region& a, const topology_region& b) {
    return region_length(b) > region_length(a) ? b.first : a.last;
}

bool touching_helices(const topology_region& a, const topology_region& b) {
    // The length condition leaves two single-residue helices alone, as neither could give up a
    // residue without vanishing. Checking a's helix pointer is enough, since the side between the
    // two is read from a.
    return a.kind == region_kind::membrane && b.kind == region_kind::membrane && a.tm_helix != nullptr &&
           a.last + 1 == b.first && region_length(a) + region_length(b) > 2;
}

}  // namespace

std::vector<topology_region> topology_regions(const topology_model& model, std::int32_t length) {
    std::vector<topology_region> regions;
    const helix_list& helices = model.helices;
    std::int32_t next_free = 1;  // first residue not yet in a region
    for (std::size_t k = 0; k < helices.size(); ++k) {
        const helix& h = helices[k];
        // next_free carries the previous helix's trimmed end forward, so the second of two
        // overlapping helices starts right behind the first.
        const std::int32_t first = std::max(h.from_pos, next_free);
        std::int32_t last = k + 1 < helices.size() ? std::min(h.to_pos, boundary(h, helices[k + 1])) : h.to_pos;
        // A helix squeezed by its neighbours still gets one residue, and nothing runs past the
        // sequence end.
        last = std::min(std::max(last, first), length);
        // The gap takes its side from the helix that follows it; just the tail after the last
        // helix is taken from the helix before it. Over 70 residues, an inside-to-outside helix
        // 7-29 and a returning one 44-66 give inside 1-6, outside 30-43 and inside 67-70 around
        // them.
        add_loop(regions, side_before(h), next_free, first - 1);
        regions.push_back({region_kind::membrane, first, last, &h});
        next_free = last + 1;
    }
    if (!helices.empty()) add_loop(regions, side_after(helices.back()), next_free, length);
    return regions;
}

std::string topology_letters(const std::vector<topology_region>& regions, std::int32_t length) {
    std::string letters(static_cast<std::size_t>(std::max(length, 0)), 'I');
    for (const topology_region& region : regions)
        std::fill(letters.begin() + (region.first - 1), letters.begin() + region.last, region_letter(region.kind));
    // Runs after the fill because it overwrites membrane letters. For touching regions 10-20 and
    // 21-35 the second is longer, so residue 21 becomes the loop letter; with equal lengths the
    // first region gives up its last residue.
    for (std::size_t k = 0; k + 1 < regions.size(); ++k) {
        if (!touching_helices(regions[k], regions[k + 1])) continue;
        letters[static_cast<std::size_t>(separating_residue(regions[k], regions[k + 1]) - 1)] =
            region_letter(side_after(*regions[k].tm_helix));
    }
    return letters;
}

void append_compact_topology(std::string& text, const std::vector<topology_region>& regions) {
    const auto add_side = [&text](region_kind side) {
        // A side is written just at the start or behind a helix range. A loop and the helix after
        // it both ask for the same side, and the second request finds a letter at the end and adds
        // nothing.
        if (text.empty() || (text.back() >= '0' && text.back() <= '9')) text += side == region_kind::inside ? 'i' : 'o';
    };
    for (const topology_region& region : regions) {
        if (region.kind != region_kind::membrane) {
            add_side(region.kind);
            continue;
        }
        if (region.tm_helix == nullptr) continue;
        add_side(side_before(*region.tm_helix));
        text += std::to_string(region.first) + '-' + std::to_string(region.last);
        // A helix that reaches the end of the sequence has no loop behind it, so the closing side
        // comes from the helix itself.
        if (&region == &regions.back()) add_side(side_after(*region.tm_helix));
    }
}

std::optional<region_kind> first_side(const std::vector<topology_region>& regions) {
    if (regions.empty()) return std::nullopt;
    const topology_region& first = regions.front();
    if (first.kind != region_kind::membrane) return first.kind;
    if (first.tm_helix == nullptr) return std::nullopt;
    return side_before(*first.tm_helix);
}

std::vector<topology_region> regions_behind_signal(const topology_model* model, std::int32_t length,
                                                   std::int32_t signal_length) {
    std::vector<topology_region> regions;
    if (model != nullptr && !model->helices.empty()) {
        for (topology_region region : topology_regions(*model, length)) {
            // With a signal of 20 residues, a loop 1-30 shrinks to 21-30 and a region ending at 20
            // or earlier is dropped. The loop variable is a copy, so it can be edited freely.
            region.first = std::max(region.first, signal_length + 1);
            if (region.first <= region.last) regions.push_back(region);
        }
        return regions;
    }
    // A signal that covers the whole sequence leaves nothing to describe, and the list stays
    // empty.
    if (signal_length < length) regions.push_back({region_kind::outside, signal_length + 1, length, nullptr});
    return regions;
}

}  // namespace quilon::tools
