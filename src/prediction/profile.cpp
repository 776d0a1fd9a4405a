#include "prediction/profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

// letters[p - 1] is the column of the residue at position p.
std::vector<std::uint8_t> letter_columns(const score_matrix& matrix, std::string_view residues) {
    const letter_table table = build_letter_table(matrix.alphabet);
    std::vector<std::uint8_t> letters(residues.size());
    std::transform(residues.begin(), residues.end(), letters.begin(),
                   [&table](char c) { return table[static_cast<unsigned char>(c)]; });
    return letters;
}

// The window sum of position p: the window positions that lie inside the sequence, in
// increasing order.
double window_sum(const score_matrix& matrix, std::int32_t window, const std::vector<std::uint8_t>& letters,
                  std::int64_t p) {
    const auto n = static_cast<std::int64_t>(letters.size());
    const std::int64_t offset = p - matrix.anchor;  // q = i + offset
    const std::int64_t first = std::max<std::int64_t>(1, 1 - offset);
    const std::int64_t last = std::min<std::int64_t>(window, n - offset);
    double sum = 0.0;
    for (std::int64_t i = first; i <= last; ++i) {
        sum += matrix.values[static_cast<std::size_t>(i)][letters[static_cast<std::size_t>(i + offset - 1)]];
    }
    return sum;
}

// Consecutive positions whose window sums are built side by side.
constexpr std::size_t lanes = 8;
using lane_sums = std::array<double, lanes>;

// The window sums of `lanes` consecutive positions whose windows lie wholly inside the
// sequence; `columns` holds the letters from the first window's first position on. Each
// sum takes the same additions in the same order as window_sum.
lane_sums inner_window_sums(const score_matrix& matrix, std::int32_t window, const std::uint8_t* columns) {
    lane_sums sums{};
    for (std::int32_t i = 1; i <= window; ++i) {
        const auto& row = matrix.values[static_cast<std::size_t>(i)];
        const std::uint8_t* under = columns + (i - 1);
        for (std::size_t k = 0; k < lanes; ++k) {
            sums[k] += row[under[k]];
        }
    }
    return sums;
}

}  // namespace

std::int32_t hundredths(double sum) {
    const double product = 100.0 * sum;
    if (std::isnan(product)) {
        return 0;
    }
    // Far enough outside the 32-bit range to saturate whichever way it rounds, and
    // small enough for a 64-bit integer.
    constexpr double beyond = 1e10;
    const double bounded = std::clamp(product, -beyond, beyond);
    // Adding 0.5 with the sign of the product is adding it to a non-negative product and
    // subtracting it from a negative one; the conversion truncates toward zero.
    const auto rounded = static_cast<std::int64_t>(bounded + std::copysign(0.5, bounded));
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(rounded, lowest, highest));
}

profile compute_profile(const score_matrix& matrix, std::string_view residues) {
    const std::vector<std::uint8_t> letters = letter_columns(matrix, residues);
    const auto n = static_cast<std::int64_t>(residues.size());
    const std::int32_t window = std::clamp(matrix.positions, 0, max_positions);
    // The positions whose whole window lies inside the sequence.
    const std::int64_t inner_first = std::max<std::int64_t>(1, matrix.anchor);
    const std::int64_t inner_last = std::min<std::int64_t>(n, n + matrix.anchor - window);
    profile result(letters.size() + 1, 0);
    std::int64_t p = 1;
    while (p <= n) {
        if (p >= inner_first && p + static_cast<std::int64_t>(lanes) - 1 <= inner_last) {
            const lane_sums sums = inner_window_sums(matrix, window, letters.data() + (p - matrix.anchor));
            std::transform(sums.begin(), sums.end(), result.begin() + p, hundredths);
            p += static_cast<std::int64_t>(lanes);
        } else {
            result[static_cast<std::size_t>(p)] = hundredths(window_sum(matrix, window, letters, p));
            ++p;
        }
    }
    return result;
}

profile_set compute_profiles(const matrix_set& matrices, std::string_view residues) {
    profile_set profiles;
    profiles.io_center = compute_profile(matrices.io_center, residues);
    profiles.io_nt = compute_profile(matrices.io_nt, residues);
    profiles.io_ct = compute_profile(matrices.io_ct, residues);
    profiles.oi_center = compute_profile(matrices.oi_center, residues);
    profiles.oi_nt = compute_profile(matrices.oi_nt, residues);
    profiles.oi_ct = compute_profile(matrices.oi_ct, residues);
    return profiles;
}

}  // namespace quilon
