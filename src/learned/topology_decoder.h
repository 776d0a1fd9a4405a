// The topology grammar: the most probable membrane topology of a protein, given the
// per-residue class log-probabilities of the learned model, decoded exactly (Viterbi).
//
// A path gives every residue one of five classes (the model's class order):
//   0 signal peptide, 1 inside loop, 2 outside loop,
//   3 helix crossing inside to outside, 4 helix crossing outside to inside.
// A legal path is
//   [signal peptide] loop (helix loop)*
// where
// - a signal peptide stands only at the N-terminus and is signal_min_length to
//   signal_max_length residues long; the loop behind it is outside;
// - every helix is helix_min_length to helix_max_length residues long; an inside loop is
//   followed only by an inside-to-outside helix, which is followed by an outside loop, and
//   the reverse, so the sides alternate through the helices;
// - a loop between two segments (signal peptide or helix) has at least loop_min_length
//   residues; the loops at either end of the sequence may be empty (a sequence may start
//   or end inside a helix or a signal peptide).
// A protein whose path holds no helix is globular. The path's score is the sum of its
// residues' log-probabilities, less helix_penalty for every helix and signal_penalty for
// a signal peptide. Ties go to the first candidate in a fixed order (shorter segments
// first, a helix before a signal peptide, staying in a loop before entering it), so the
// decoding is deterministic and equal to training/decode.py's to the last bit.
//
// Log-probabilities that are not finite or below least_log_probability count as
// least_log_probability, so that every state reached by a legal path keeps a finite score.
#pragma once

#include <span>
#include <vector>

#include "quilon.h"

namespace quilon {

// (The records, decode_topology and the settings calls are in quilon.h.)

// The fields of a topology that follow from its classes: signal peptide, helices and
// their confidences, N-terminal side. Classes and log-probabilities of equal length.
decoded_topology topology_from_classes(std::vector<residue_class> classes, std::span<const float> log_probabilities);

}  // namespace quilon
