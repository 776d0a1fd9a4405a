// The machine-readable formats of a prediction by the learned model. The columns and
// features are those of the matrix method with signal peptides looked for; the scores are
// the model's confidences (probabilities, 0 to 1, three decimals).
//   tsv    the signal-peptide columns always; core_start and core_end are NA, the learned
//          model having no helix core; score is the helix's confidence
//   gff3   a signal_peptide feature, then the regions of membrane proteins
//   3line  S signal peptide, I inside, M membrane, O outside
//   jsonl  the signal peptide, the helices, the topology letters, and the per-residue
//          probabilities when they were kept
//   summary  as the matrix method's, the signal peptide always "yes" or "no"
// A protein decoded without a helix is written as the matrix method writes one: inside
// throughout without a signal peptide, outside behind one.
#pragma once

#include <string>

#include "quilon.h"
#include "common/prediction_formats.h"
#include "common/sequence_input.h"

namespace quilon::tools {

// What a format writes once, before the first entry.
std::string learned_preamble(output_format format);

// Appends the lines of one entry.
void append_learned_entry(std::string& out, output_format format, const sequence_entry& entry,
                          const learned_prediction& prediction);

// One letter per residue: S, I, M or O (as above).
std::string learned_topology_letters(const decoded_topology& topology);

// A probability with three decimals ("0.953").
std::string probability_text(double probability);

}  // namespace quilon::tools
