#include "common/topology_regions.h"

#include <algorithm>
#include <string>

namespace quilon::tools {
namespace {

// The last residue of helix a's region when helix b follows it.
std::int32_t boundary(const helix& a, const helix& b) {
    if (b.from_pos > a.to_pos) return a.to_pos;
    const std::int32_t middle = static_cast<std::int32_t>((static_cast<std::int64_t>(b.from_pos) + a.to_pos) / 2);
    return std::clamp(middle, a.center, std::max(a.center, b.center - 1));
}

// The side a loop lies on: before an inside-to-outside helix it is inside.
region_kind side_before(const helix& h) { return h.is_io ? region_kind::inside : region_kind::outside; }
region_kind side_after(const helix& h) { return h.is_io ? region_kind::outside : region_kind::inside; }

void add_loop(std::vector<topology_region>& regions, region_kind side, std::int32_t first, std::int32_t last) {
    if (first <= last) regions.push_back({side, first, last, nullptr});
}

}  // namespace

std::vector<topology_region> topology_regions(const topology_model& model, std::int32_t length) {
    std::vector<topology_region> regions;
    const helix_list& helices = model.helices;
    std::int32_t next_free = 1;  // first residue not yet in a region
    for (std::size_t k = 0; k < helices.size(); ++k) {
        const helix& h = helices[k];
        const std::int32_t first = std::max(h.from_pos, next_free);
        std::int32_t last = k + 1 < helices.size() ? std::min(h.to_pos, boundary(h, helices[k + 1])) : h.to_pos;
        last = std::min(std::max(last, first), length);
        add_loop(regions, side_before(h), next_free, first - 1);
        regions.push_back({region_kind::membrane, first, last, &h});
        next_free = last + 1;
    }
    if (!helices.empty()) add_loop(regions, side_after(helices.back()), next_free, length);
    return regions;
}

std::string topology_letters(const std::vector<topology_region>& regions, std::int32_t length) {
    std::string letters(static_cast<std::size_t>(std::max(length, 0)), 'I');
    for (const topology_region& region : regions) {
        const char letter = region.kind == region_kind::membrane ? 'M' : region.kind == region_kind::inside ? 'I' : 'O';
        std::fill(letters.begin() + (region.first - 1), letters.begin() + region.last, letter);
    }
    return letters;
}

}  // namespace quilon::tools
