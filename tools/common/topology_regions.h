// The preferred model laid over the sequence: consecutive regions inside, in the
// membrane and outside, covering every residue once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quilon.h"

namespace quilon::tools {

enum class region_kind { inside, membrane, outside };

struct topology_region {
    region_kind kind = region_kind::inside;
    std::int32_t first = 0;  // 1-based, inclusive
    std::int32_t last = 0;
    const helix* tm_helix = nullptr;  // the model helix of a membrane region
};

// Regions from residue 1 to residue `length`. Each model helix gives one membrane region;
// where two neighbouring helices share end residues, the shared stretch is split in its
// middle (and never beyond either centre). The loops between helices take their side from
// the orientation of the helices around them. A model without helices gives no regions.
std::vector<topology_region> topology_regions(const topology_model& model, std::int32_t length);

// The regions behind a signal peptide of signal_length residues: those of the model from
// residue signal_length + 1 on (the helices all lie there), or, without a model or
// helices, one outside region, the mature protein having been led out of the cell.
std::vector<topology_region> regions_behind_signal(const topology_model* model, std::int32_t length,
                                                   std::int32_t signal_length);

// One letter per residue: 'I' inside, 'M' membrane, 'O' outside; all 'I' without regions.
// Where two membrane regions touch, one of their residues becomes a loop residue of the side
// between the two helices (the last of the first region, or the first of the second when
// that one is longer), so that a reader of the letters sees two helices, not one.
std::string topology_letters(const std::vector<topology_region>& regions, std::int32_t length);

// Appends the regions in the compact form of the field's short formats: the helix ranges
// with the side of the chain before, between and after them ('i' inside, 'o' outside), as
// in "i7-29o44-66i". Touching helices get the side between them too. Nothing without
// regions.
void append_compact_topology(std::string& text, const std::vector<topology_region>& regions);

// The side of the chain at the first region: the loop's, or the side before the helix
// the regions begin with; nothing without regions.
std::optional<region_kind> first_side(const std::vector<topology_region>& regions);

}  // namespace quilon::tools
