#include "prediction/profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace quilon {

namespace {

// Letter index of every byte value in one matrix: the 1-based position of its first
// occurrence in the alphabet, 0 for a byte the alphabet does not hold.
using letter_table = std::array<std::uint8_t, 256>;

letter_table build_letter_table(std::string_view alphabet) {
    letter_table table{};
    const std::size_t usable = std::min<std::size_t>(alphabet.size(), max_letters);
    for (std::size_t j = 0; j < usable; ++j) {
        auto& slot = table[static_cast<unsigned char>(alphabet[j])];
        if (slot == 0) {
            slot = static_cast<std::uint8_t>(j + 1);
        }
    }
    return table;
}

// The window sums are built for `lanes` consecutive positions side by side, two lanes
// from one residue: at step s the odd lane of a pair takes window position s and the even
// lane before it window position s + 1, which lies on the same residue. One step thus
// reads one letter per pair and adds two table values that stand next to each other.
// Steps run from 0 to the window length; the window positions 0 and window + 1 this
// brings in hold zeros.
//
// Sequence positions outside 1..n read an extra column of zeros as well. Adding a zero
// leaves a sum as it was (a zero sum may lose its sign, which rounds to 0 either way), so
// each sum is the one the window positions inside the sequence give in increasing order.
constexpr std::size_t lane_pairs = 8;
constexpr std::size_t lanes = 2 * lane_pairs;
constexpr std::size_t outside_column = max_letters + 1;
constexpr std::size_t table_columns = max_letters + 2;

// rows[s][2c] is window position s + 1 of letter column c (the even lane), rows[s][2c + 1]
// window position s (the odd lane). Only the rows up to the window length are filled.
struct alignas(16) step_values {
    std::array<std::array<double, 2 * table_columns>, max_positions + 1> rows;
};

// Fills the rows of the window and returns the sum of the magnitudes of the values in
// them (a NaN or infinite one makes it NaN or infinite).
double fill_step_values(const score_matrix& matrix, std::int32_t window, step_values& steps) {
    constexpr std::array<double, max_letters + 1> zeros{};
    double magnitudes = 0.0;
    for (std::int32_t s = 0; s <= window; ++s) {
        const auto& even = s < window ? matrix.values[static_cast<std::size_t>(s) + 1] : zeros;
        const auto& odd = s > 0 ? matrix.values[static_cast<std::size_t>(s)] : zeros;
        auto& row = steps.rows[static_cast<std::size_t>(s)];
        for (std::size_t c = 0; c <= max_letters; ++c) {
            row[2 * c] = even[c];
            row[2 * c + 1] = odd[c];
            magnitudes += std::fabs(odd[c]);
        }
        row[2 * outside_column] = 0.0;
        row[2 * outside_column + 1] = 0.0;
    }
    return magnitudes;
}

// Twice the letter column of every residue: the offset of its pair in a row of
// step_values.
std::vector<std::uint8_t> pair_offsets(const letter_table& table, std::string_view residues) {
    std::vector<std::uint8_t> offsets(residues.size());
    std::transform(residues.begin(), residues.end(), offsets.begin(), [&table](char c) {
        return static_cast<std::uint8_t>(2 * table[static_cast<unsigned char>(c)]);
    });
    return offsets;
}

// A block reads the pair offsets of window + lanes - 1 residues in a row, from the one
// under window position 1 of its first position.
constexpr std::size_t block_reach = max_positions + lanes - 1;
using edge_letters = std::array<std::uint8_t, block_reach>;

// The pair offsets a block reads when the first residue under it is at position `from`:
// straight from the residues when they all lie in 1..n, otherwise copied into `edge`
// with the zero column for the positions outside.
const std::uint8_t* block_letters(const std::vector<std::uint8_t>& residue_offsets, std::int64_t from,
                                  std::int32_t window, edge_letters& edge) {
    const auto n = static_cast<std::int64_t>(residue_offsets.size());
    const std::int64_t reach = std::int64_t{window} + static_cast<std::int64_t>(lanes) - 1;
    if (from >= 1 && from + reach - 1 <= n) {
        return residue_offsets.data() + (from - 1);
    }
    edge.fill(static_cast<std::uint8_t>(2 * outside_column));
    const std::int64_t first = std::max<std::int64_t>(from, 1);
    const std::int64_t last = std::min(from + reach - 1, n);
    if (first <= last) {
        std::copy(residue_offsets.begin() + (first - 1), residue_offsets.begin() + last, edge.begin() + (first - from));
    }
    return edge.data();
}

// The window sums of `lanes` positions in a row, `under` holding the pair offsets from
// the residue under window position 1 of the first one on; stored from `out` on.
void block_sums(const step_values& steps, std::int32_t window, const std::uint8_t* under, double* out) {
    std::array<double, lanes> sums{};
    for (std::int32_t s = 0; s <= window; ++s) {
        const double* row = steps.rows[static_cast<std::size_t>(s)].data();
        const std::uint8_t* letters = under + s;
        for (std::size_t j = 0; j < lane_pairs; ++j) {
            const double* pair = std::assume_aligned<16>(row + letters[2 * j]);
            sums[2 * j] += pair[0];
            sums[2 * j + 1] += pair[1];
        }
    }
    for (std::size_t k = 0; k < lanes; ++k) {
        out[k] = sums[k];
    }
}

// 100 x sum, half a unit further from zero, ready to be truncated: adding 0.5 with the
// sign of the product is adding it to a non-negative product and subtracting it from a
// negative one.
double rounded_hundredths(double sum) {
    const double product = 100.0 * sum;
    return product + std::copysign(0.5, product);
}

// Blocks whose sums are held until they are turned into hundredths together.
constexpr std::size_t chunk_positions = 16 * lanes;

profile profile_from_offsets(const score_matrix& matrix, const std::vector<std::uint8_t>& residue_offsets) {
    const auto n = static_cast<std::int64_t>(residue_offsets.size());
    const std::int32_t window = std::clamp(matrix.positions, 0, max_positions);
    step_values steps;
    // When the magnitudes of all values of the window add up to well inside the 32-bit
    // range (with room for the rounding of the partial sums), every window sum is finite
    // and its conversion needs no bounds.
    const bool small = fill_step_values(matrix, window, steps) < 1e7;
    profile result(static_cast<std::size_t>(n) + 1, 0);
    edge_letters edge;
    std::array<double, chunk_positions> sums;
    for (std::int64_t start = 1; start <= n; start += static_cast<std::int64_t>(chunk_positions)) {
        const std::int64_t count = std::min(static_cast<std::int64_t>(chunk_positions), n - start + 1);
        for (std::int64_t done = 0; done < count; done += static_cast<std::int64_t>(lanes)) {
            const std::int64_t from = start + done + 1 - matrix.anchor;
            block_sums(steps, window, block_letters(residue_offsets, from, window, edge), sums.data() + done);
        }
        const auto out = result.begin() + start;
        if (small) {
            std::transform(sums.begin(), sums.begin() + count, out,
                           [](double sum) { return static_cast<std::int32_t>(rounded_hundredths(sum)); });
        } else {
            std::transform(sums.begin(), sums.begin() + count, out, hundredths);
        }
    }
    return result;
}

}  // namespace

std::int32_t hundredths(double sum) {
    // The conversion truncates toward zero.
    const double rounded = rounded_hundredths(sum);
    constexpr double bound = 2147483648.0;  // 2^31
    if (std::fabs(rounded) < bound) {
        return static_cast<std::int32_t>(rounded);
    }
    if (std::isnan(rounded)) {
        return 0;
    }
    return rounded > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
}

profile compute_profile(const score_matrix& matrix, std::string_view residues) {
    return profile_from_offsets(matrix, pair_offsets(build_letter_table(matrix.alphabet), residues));
}

profile_set compute_profiles(const matrix_set& matrices, std::string_view residues) {
    // The residues are looked up once for each alphabet in a row; the matrices of one
    // file usually share theirs.
    letter_table table = build_letter_table(matrices.io_center.alphabet);
    std::vector<std::uint8_t> offsets = pair_offsets(table, residues);
    const auto profile_of = [&](const score_matrix& matrix) {
        if (const letter_table own = build_letter_table(matrix.alphabet); own != table) {
            table = own;
            offsets = pair_offsets(table, residues);
        }
        return profile_from_offsets(matrix, offsets);
    };
    profile_set profiles;
    profiles.io_center = profile_of(matrices.io_center);
    profiles.io_nt = profile_of(matrices.io_nt);
    profiles.io_ct = profile_of(matrices.io_ct);
    profiles.oi_center = profile_of(matrices.oi_center);
    profiles.oi_nt = profile_of(matrices.oi_nt);
    profiles.oi_ct = profile_of(matrices.oi_ct);
    return profiles;
}

}  // namespace quilon
