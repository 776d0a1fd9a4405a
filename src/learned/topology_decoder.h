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

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilon {

enum class residue_class : std::uint8_t {
    signal_peptide = 0,
    inside = 1,
    outside = 2,
    helix_inside_to_outside = 3,
    helix_outside_to_inside = 4,
};
inline constexpr std::size_t residue_class_count = 5;

inline constexpr double least_log_probability = -10000.0;

// The settings, with the names the model file's decoder section uses for them.
struct decoder_settings {
    std::int32_t helix_min_length = 15;
    std::int32_t helix_max_length = 35;
    std::int32_t signal_min_length = 10;
    std::int32_t signal_max_length = 60;
    std::int32_t loop_min_length = 1;
    double helix_penalty = 0.0;   // natural-log units, subtracted per helix
    double signal_penalty = 0.0;  // natural-log units, subtracted for a signal peptide

    friend bool operator==(const decoder_settings&, const decoder_settings&) = default;
};

// Bounds the settings are held to, which also bound the decoder's states per residue.
inline constexpr std::int32_t longest_decoded_segment = 200;
inline constexpr std::int32_t longest_minimal_loop = 50;

// Empty when the settings can be decoded with; otherwise what is wrong with them: lengths
// of at least 1, minima not above maxima, segments of at most longest_decoded_segment
// residues, loops of at most longest_minimal_loop, finite penalties.
std::string decoder_settings_problem(const decoder_settings& settings);

// Sets one setting from its name and its text (a whole decimal integer for the lengths, a
// decimal number for the penalties). Empty on success, otherwise the reason; the settings
// are then unchanged.
std::string set_decoder_setting(decoder_settings& settings, std::string_view name, std::string_view value);

enum class crossing { inside_to_outside, outside_to_inside };
enum class loop_side { inside, outside };

struct decoded_helix {
    std::int32_t first = 0;  // 1-based, inclusive
    std::int32_t last = 0;
    crossing orientation = crossing::inside_to_outside;
    // The model's confidence that these residues cross the membrane as a helix: the mean,
    // over the helix's residues, of the probability of either helix class.
    double confidence = 0.0;

    friend bool operator==(const decoded_helix&, const decoded_helix&) = default;
};

struct decoded_topology {
    std::int32_t signal_peptide_end = 0;   // its last residue; 0 when there is none
    double signal_peptide_confidence = 0;  // mean signal-peptide probability over it; 0 without
    std::vector<decoded_helix> helices;    // from the N- to the C-terminus
    // The side of the chain before the first helix (behind a signal peptide: outside).
    loop_side n_terminal_side = loop_side::inside;
    std::vector<residue_class> classes;  // one per residue
    double score = 0;                    // the path's score, penalties included

    bool globular() const { return helices.empty(); }
};

struct decoding_result {
    decoded_topology topology;
    std::string error;  // empty on success
};

// Decodes the best legal path. log_probabilities holds residue_class_count values per
// residue, row after row (natural logarithms). An error when its size is not a multiple of
// residue_class_count or the settings have a problem. Memory: 8 bytes per residue beside
// the result, and two rows of at most 2 * (helix_max_length + loop_min_length) +
// signal_max_length scores.
decoding_result decode_topology(std::span<const float> log_probabilities, const decoder_settings& settings);

// The fields of a topology that follow from its classes: signal peptide, helices and
// their confidences, N-terminal side. Classes and log-probabilities of equal length.
decoded_topology topology_from_classes(std::vector<residue_class> classes, std::span<const float> log_probabilities);

}  // namespace quilon
