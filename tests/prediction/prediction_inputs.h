// Inputs for the prediction tests: hand-made matrices and arrays, and random matrices
// and sequences from fixed seeds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "matrix/matrix_section.h"
#include "matrix/matrix_set.h"
#include "prediction/helix.h"
#include "prediction/profile.h"

namespace quilon {

inline void PrintTo(const helix& h, std::ostream* os) {
    *os << "{center " << h.center << ':' << h.center_score << " from " << h.from_pos << ':' << h.from_score
        << " to " << h.to_pos << ':' << h.to_score << " core " << h.core_start << ':' << h.core_start_score
        << ".." << h.core_end << ':' << h.core_end_score << " score " << h.score << (h.is_io ? " io}" : " oi}");
}

}  // namespace quilon

namespace quilon::test {

inline score_matrix make_matrix(std::int32_t positions, std::int32_t anchor, std::string alphabet) {
    score_matrix matrix;
    matrix.positions = positions;
    matrix.letter_count = static_cast<std::int32_t>(alphabet.size());
    matrix.alphabet = std::move(alphabet);
    matrix.anchor = anchor;
    return matrix;
}

// An array indexed 1..n from the values of positions 1..n; entry 0 is 0.
inline std::vector<std::int32_t> indexed(std::vector<std::int32_t> values) {
    values.insert(values.begin(), 0);
    return values;
}

inline std::vector<std::int32_t> filled(std::size_t n, std::int32_t value) {
    std::vector<std::int32_t> values(n + 1, value);
    values[0] = 0;
    return values;
}

inline constexpr const char* amino_acids = "ACDEFGHIKLMNPQRSTVWY";

// A converted matrix as the loader would leave it: positions 1..30, up to 20 letters of
// the amino-acid alphabet in random order, log-odds around 0 and column 0 their mean.
// The anchor may lie outside the window.
inline score_matrix random_matrix(std::mt19937& rng) {
    std::string alphabet = amino_acids;
    std::shuffle(alphabet.begin(), alphabet.end(), rng);
    const auto letters = std::uniform_int_distribution<std::size_t>(1, alphabet.size())(rng);
    const auto positions = std::uniform_int_distribution<std::int32_t>(1, max_positions)(rng);
    const auto anchor = std::uniform_int_distribution<std::int32_t>(-3, positions + 3)(rng);
    score_matrix matrix = make_matrix(positions, anchor, alphabet.substr(0, letters));
    std::uniform_real_distribution<double> log_odds(-2.0, 2.0);
    for (std::int32_t i = 1; i <= positions; ++i) {
        auto& row = matrix.values[static_cast<std::size_t>(i)];
        for (std::int32_t j = 1; j <= matrix.letter_count; ++j) {
            row[static_cast<std::size_t>(j)] = log_odds(rng);
            row[0] += row[static_cast<std::size_t>(j)] / matrix.letter_count;
        }
    }
    return matrix;
}

inline matrix_set random_matrix_set(std::mt19937& rng) {
    matrix_set matrices;
    for (score_matrix* m : {&matrices.io_center, &matrices.oi_center, &matrices.io_nt, &matrices.oi_nt,
                            &matrices.io_ct, &matrices.oi_ct}) {
        *m = random_matrix(rng);
    }
    return matrices;
}

// Amino-acid letters with now and then a letter no matrix holds.
inline std::string random_residues(std::mt19937& rng, std::size_t n) {
    const std::string letters = std::string(amino_acids) + "XB";
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string residues(n, ' ');
    for (char& c : residues) {
        c = letters[pick(rng)];
    }
    return residues;
}

}  // namespace quilon::test
