// Signal peptides: the site search and the prediction behind a signal peptide (the
// model records, predict_with_signal_peptide and the model file are in quilon.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "quilon.h"

namespace quilon {

// The best site held against the threshold, without the signal-anchor test. A model
// whose tables do not have the sizes its ranges call for finds nothing.
signal_peptide_call detect_signal_peptide(const signal_peptide_model& model, std::string_view residues);

// The highest combined helix score, of either orientation, at a centre 1..last, as the
// prediction of the whole sequence gives it (computed on the part that reaches it).
std::int32_t strongest_helix_within(const matrix_set& matrices, std::string_view residues, std::int32_t last,
                                    std::int32_t min_len, std::int32_t max_len);

// The signal-anchor penalty of a helix score.
std::int32_t anchor_penalty(const signal_peptide_model& model, std::int32_t helix_score);

// The prediction of the residues behind the first signal_length ones, numbered as in
// the whole sequence: every helix position is shifted by signal_length, and the
// profiles and combined scores are 0 over the signal peptide. No helix, candidate or
// model helix can use a residue of the signal peptide. signal_length is cut to
// 0..residues.size(); 0 gives predict_sequence's result.
sequence_prediction predict_after_signal_peptide(const matrix_set& matrices, std::string_view residues,
                                                 std::int32_t signal_length, std::int32_t min_len,
                                                 std::int32_t max_len);

}  // namespace quilon
