// The forward pass, window by window. Activations are stored position after position, the
// channels of a position side by side, and the weights with the output channel innermost,
// so that every inner loop runs over contiguous channels and the compiler vectorises it.

#include <algorithm>
#include <array>
#include <cmath>

#include "learned/learned_model.h"

namespace quilon {
namespace {

// The loops are built twice, for AVX2 and for the baseline, and the processor
// picks at load time.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define QUILON_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUILON_VECTOR_CLONES
#endif
// The loops below are built into each clone of their callers.
#if defined(__GNUC__)
#define QUILON_INLINE_LOOP [[gnu::always_inline]] inline
#else
#define QUILON_INLINE_LOOP inline
#endif

using letter_table = std::array<std::uint8_t, 256>;

letter_table letter_indices(const std::string& alphabet) {
    letter_table table;
    table.fill(static_cast<std::uint8_t>(alphabet.size()));
    for (std::size_t k = 0; k < alphabet.size(); ++k) {
        const auto upper = static_cast<unsigned char>(alphabet[k]);
        table[upper] = static_cast<std::uint8_t>(k);
        table[static_cast<unsigned char>(upper - 'A' + 'a')] = static_cast<std::uint8_t>(k);
    }
    return table;
}

// A stretch [first, last) of the sequence whose activations are held, channels per position.
struct activations {
    std::ptrdiff_t first = 0;
    std::ptrdiff_t last = 0;
    std::size_t channels = 0;
    std::vector<float> values;

    float* at(std::ptrdiff_t position) { return values.data() + static_cast<std::size_t>(position - first) * channels; }
    const float* at(std::ptrdiff_t position) const {
        return values.data() + static_cast<std::size_t>(position - first) * channels;
    }
    bool holds(std::ptrdiff_t position) const { return position >= first && position < last; }
};

QUILON_INLINE_LOOP void add_scaled(float* out, const float* weights, float scale, std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) out[c] += weights[c] * scale;
}

QUILON_INLINE_LOOP void add_products(float* out, const float* weights, const float* values, std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) out[c] += weights[c] * values[c];
}

QUILON_INLINE_LOOP void relu_into(float* out, const float* values, std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) out[c] = std::max(values[c], 0.0f);
}

QUILON_INLINE_LOOP void add_relu(float* out, const float* values, std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) out[c] += std::max(values[c], 0.0f);
}

// The stem reads the inputs, known everywhere, so it is exact over the whole stretch.
QUILON_VECTOR_CLONES void run_stem(const learned_model& m, std::string_view residues, activations& h) {
    const letter_table letters = letter_indices(m.alphabet);
    const std::size_t c = h.channels;
    const std::size_t inputs = m.input_count();
    const auto n = static_cast<std::ptrdiff_t>(residues.size());
    const std::ptrdiff_t half = m.stem_kernel / 2;
    // The terminus inputs of every position the stretch's taps reach.
    const std::ptrdiff_t reach_first = std::max<std::ptrdiff_t>(0, h.first - half);
    const std::ptrdiff_t reach_last = std::min(n, h.last + half);
    std::vector<float> n_closeness;
    std::vector<float> c_closeness;
    const float last = static_cast<float>(n - 1);
    for (std::ptrdiff_t q = reach_first; q < reach_last; ++q) {
        const float position = static_cast<float>(q);
        n_closeness.push_back(std::exp(-position / m.terminus_decay));
        c_closeness.push_back(std::exp(-(last - position) / m.terminus_decay));
    }
    std::vector<float> sum(c);
    for (std::ptrdiff_t p = h.first; p < h.last; ++p) {
        std::copy(m.stem_bias.begin(), m.stem_bias.end(), sum.begin());
        for (std::ptrdiff_t t = 0; t < m.stem_kernel; ++t) {
            const std::ptrdiff_t q = p + t - half;
            if (q < 0 || q >= n) continue;
            const float* tap = m.stem_weight.data() + static_cast<std::size_t>(t) * inputs * c;
            const std::size_t letter = letters[static_cast<unsigned char>(residues[static_cast<std::size_t>(q)])];
            const auto reached = static_cast<std::size_t>(q - reach_first);
            add_scaled(sum.data(), tap + letter * c, 1.0f, c);
            add_scaled(sum.data(), tap + (inputs - 2) * c, n_closeness[reached], c);
            add_scaled(sum.data(), tap + (inputs - 1) * c, c_closeness[reached], c);
        }
        relu_into(h.at(p), sum.data(), c);
    }
}

// Positions and output channels taken together in the matrix products, so that the
// partial sums of a tile stay in registers and each weight row serves several positions.
constexpr std::size_t tile_positions = 4;
constexpr std::size_t tile_outputs = 16;

// sums[j][o] += sum over i of rows[j][i] * weights[i * c + o], for count <= tile_positions
// rows. Every sum runs over i in order, in the tiles as in the plain loop, so both give
// the same numbers.
QUILON_INLINE_LOOP void add_matrix_product(float* const* sums, const float* const* rows, std::size_t count, const float* weights,
                        std::size_t c) {
    if (count != tile_positions || c % tile_outputs != 0) {
        for (std::size_t j = 0; j < count; ++j)
            for (std::size_t i = 0; i < c; ++i) add_scaled(sums[j], weights + i * c, rows[j][i], c);
        return;
    }
    for (std::size_t first = 0; first < c; first += tile_outputs) {
        float tile[tile_positions][tile_outputs];
        for (std::size_t j = 0; j < tile_positions; ++j)
            for (std::size_t o = 0; o < tile_outputs; ++o) tile[j][o] = sums[j][first + o];
        for (std::size_t i = 0; i < c; ++i) {
            const float* w = weights + i * c + first;
            for (std::size_t j = 0; j < tile_positions; ++j) {
                const float x = rows[j][i];
                for (std::size_t o = 0; o < tile_outputs; ++o) tile[j][o] += x * w[o];
            }
        }
        for (std::size_t j = 0; j < tile_positions; ++j)
            for (std::size_t o = 0; o < tile_outputs; ++o) sums[j][first + o] = tile[j][o];
    }
}

// out = the block's dilated convolution of h plus its bias, before the activation.
QUILON_VECTOR_CLONES void run_dilated(const learned_block& b, const activations& h, activations& out) {
    const std::size_t c = h.channels;
    const std::ptrdiff_t half = b.kernel / 2;
    const auto tap_weights = [&b, c](std::ptrdiff_t t) {
        const std::size_t tap_size = b.kind == learned_block_kind::separable ? c : c * c;
        return b.dilated_weight.data() + static_cast<std::size_t>(t) * tap_size;
    };
    if (b.kind == learned_block_kind::separable) {
        for (std::ptrdiff_t p = h.first; p < h.last; ++p) {
            float* sum = out.at(p);
            std::copy(b.dilated_bias.begin(), b.dilated_bias.end(), sum);
            for (std::ptrdiff_t t = 0; t < b.kernel; ++t) {
                const std::ptrdiff_t q = p + (t - half) * b.dilation;
                if (h.holds(q)) add_products(sum, tap_weights(t), h.at(q), c);
            }
        }
        return;
    }
    const std::vector<float> zeros(c, 0.0f);  // the rows beyond the held stretch
    for (std::ptrdiff_t p = h.first; p < h.last; p += tile_positions) {
        const std::size_t count = std::min<std::size_t>(tile_positions, static_cast<std::size_t>(h.last - p));
        std::array<float*, tile_positions> sums{};
        for (std::size_t j = 0; j < count; ++j) {
            sums[j] = out.at(p + static_cast<std::ptrdiff_t>(j));
            std::copy(b.dilated_bias.begin(), b.dilated_bias.end(), sums[j]);
        }
        for (std::ptrdiff_t t = 0; t < b.kernel; ++t) {
            std::array<const float*, tile_positions> rows{};
            for (std::size_t j = 0; j < count; ++j) {
                const std::ptrdiff_t q = p + static_cast<std::ptrdiff_t>(j) + (t - half) * b.dilation;
                rows[j] = h.holds(q) ? h.at(q) : zeros.data();
            }
            add_matrix_product(sums.data(), rows.data(), count, tap_weights(t), c);
        }
    }
}

// h += relu(pointwise(relu(u))) for a separable block, h += relu(u) for a full one.
QUILON_VECTOR_CLONES void finish_block(const learned_block& b, activations& u, activations& h) {
    const std::size_t c = h.channels;
    if (b.kind == learned_block_kind::full) {
        for (std::ptrdiff_t p = h.first; p < h.last; ++p) add_relu(h.at(p), u.at(p), c);
        return;
    }
    std::vector<float> tile(tile_positions * c);
    for (std::ptrdiff_t p = h.first; p < h.last; p += tile_positions) {
        const std::size_t count = std::min<std::size_t>(tile_positions, static_cast<std::size_t>(h.last - p));
        std::array<float*, tile_positions> sums{};
        std::array<const float*, tile_positions> rows{};
        for (std::size_t j = 0; j < count; ++j) {
            float* x = u.at(p + static_cast<std::ptrdiff_t>(j));
            relu_into(x, x, c);
            rows[j] = x;
            sums[j] = tile.data() + j * c;
            std::copy(b.pointwise_bias.begin(), b.pointwise_bias.end(), sums[j]);
        }
        add_matrix_product(sums.data(), rows.data(), count, b.pointwise_weight.data(), c);
        for (std::size_t j = 0; j < count; ++j) add_relu(h.at(p + static_cast<std::ptrdiff_t>(j)), sums[j], c);
    }
}

void run_head(const learned_model& m, const activations& h, std::ptrdiff_t first, std::ptrdiff_t last, float* out) {
    const std::size_t c = h.channels;
    for (std::ptrdiff_t p = first; p < last; ++p, out += learned_class_count) {
        const float* x = h.at(p);
        std::array<float, learned_class_count> logits{};
        for (std::size_t k = 0; k < learned_class_count; ++k) {
            float sum = m.head_bias[k];
            const float* w = m.head_weight.data() + k * c;
            for (std::size_t i = 0; i < c; ++i) sum += w[i] * x[i];
            logits[k] = sum;
        }
        const float top = *std::max_element(logits.begin(), logits.end());
        float total = 0;
        for (float v : logits) total += std::exp(v - top);
        const float log_total = std::log(total);
        for (std::size_t k = 0; k < learned_class_count; ++k) out[k] = logits[k] - top - log_total;
    }
}

}  // namespace

std::int32_t receptive_half_width(const learned_model& model) {
    std::int32_t half = model.stem_kernel / 2;
    for (const learned_block& b : model.blocks) half += b.dilation * (b.kernel / 2);
    return half;
}

std::int64_t multiply_adds_per_residue(const learned_model& model) {
    const std::int64_t c = model.channels;
    std::int64_t total = 3 * model.stem_kernel * c + static_cast<std::int64_t>(learned_class_count) * c;
    for (const learned_block& b : model.blocks)
        total += b.kind == learned_block_kind::separable ? c * b.kernel + c * c : c * c * b.kernel;
    return total;
}

std::vector<float> residue_log_probabilities(const learned_model& model, std::string_view residues) {
    const auto n = static_cast<std::ptrdiff_t>(residues.size());
    std::vector<float> result(residues.size() * learned_class_count);
    const std::ptrdiff_t context = receptive_half_width(model);
    const auto window = static_cast<std::ptrdiff_t>(learned_window_residues);
    const auto channels = static_cast<std::size_t>(model.channels);
    activations h{0, 0, channels, {}};
    activations u{0, 0, channels, {}};
    for (std::ptrdiff_t first = 0; first < n; first += window) {
        const std::ptrdiff_t last = std::min(n, first + window);
        // Values near the ends of the held stretch miss their outer neighbours; with
        // `context` residues on either side that error stays outside [first, last).
        h.first = u.first = std::max<std::ptrdiff_t>(0, first - context);
        h.last = u.last = std::min(n, last + context);
        const auto size = static_cast<std::size_t>(h.last - h.first) * channels;
        h.values.resize(size);
        u.values.resize(size);
        run_stem(model, residues, h);
        for (const learned_block& b : model.blocks) {
            run_dilated(b, h, u);
            finish_block(b, u, h);
        }
        run_head(model, h, first, last, result.data() + static_cast<std::size_t>(first) * learned_class_count);
    }
    return result;
}

}  // namespace quilon
