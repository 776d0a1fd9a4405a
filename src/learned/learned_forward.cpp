// The forward pass, window by window. Activations are stored position after position, the
// channels of a position side by side, and the weights with the output channel innermost,
// so that every inner loop runs over contiguous channels and the compiler vectorises it.

#include <algorithm>
#include <array>
#include <cmath>

#include "learned/learned_model.h"

namespace quilon {
namespace {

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

void add_scaled(float* out, const float* weights, float scale, std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) out[c] += weights[c] * scale;
}

void add_products(float* out, const float* weights, const float* values, std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) out[c] += weights[c] * values[c];
}

void relu_into(float* out, const float* values, std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) out[c] = std::max(values[c], 0.0f);
}

void add_relu(float* out, const float* values, std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) out[c] += std::max(values[c], 0.0f);
}

// The stem reads the inputs, known everywhere, so it is exact over the whole stretch.
void run_stem(const learned_model& m, std::string_view residues, activations& h) {
    const letter_table letters = letter_indices(m.alphabet);
    const std::size_t c = h.channels;
    const std::size_t inputs = m.input_count();
    const auto n = static_cast<std::ptrdiff_t>(residues.size());
    const std::ptrdiff_t half = m.stem_kernel / 2;
    const float last = static_cast<float>(n - 1);
    std::vector<float> sum(c);
    for (std::ptrdiff_t p = h.first; p < h.last; ++p) {
        std::copy(m.stem_bias.begin(), m.stem_bias.end(), sum.begin());
        for (std::ptrdiff_t t = 0; t < m.stem_kernel; ++t) {
            const std::ptrdiff_t q = p + t - half;
            if (q < 0 || q >= n) continue;
            const float* tap = m.stem_weight.data() + static_cast<std::size_t>(t) * inputs * c;
            const std::size_t letter = letters[static_cast<unsigned char>(residues[static_cast<std::size_t>(q)])];
            const float position = static_cast<float>(q);
            add_scaled(sum.data(), tap + letter * c, 1.0f, c);
            add_scaled(sum.data(), tap + (inputs - 2) * c, std::exp(-position / m.terminus_decay), c);
            add_scaled(sum.data(), tap + (inputs - 1) * c, std::exp(-(last - position) / m.terminus_decay), c);
        }
        relu_into(h.at(p), sum.data(), c);
    }
}

// out = the block's dilated convolution of h plus its bias, before the activation.
void run_dilated(const learned_block& b, const activations& h, activations& out) {
    const std::size_t c = h.channels;
    const bool separable = b.kind == learned_block_kind::separable;
    const std::size_t tap_size = separable ? c : c * c;
    const std::ptrdiff_t half = b.kernel / 2;
    for (std::ptrdiff_t p = h.first; p < h.last; ++p) {
        float* sum = out.at(p);
        std::copy(b.dilated_bias.begin(), b.dilated_bias.end(), sum);
        for (std::ptrdiff_t t = 0; t < b.kernel; ++t) {
            const std::ptrdiff_t q = p + (t - half) * b.dilation;
            if (!h.holds(q)) continue;
            const float* tap = b.dilated_weight.data() + static_cast<std::size_t>(t) * tap_size;
            const float* x = h.at(q);
            if (separable) {
                add_products(sum, tap, x, c);
            } else {
                for (std::size_t i = 0; i < c; ++i) add_scaled(sum, tap + i * c, x[i], c);
            }
        }
    }
}

// h += relu(pointwise(relu(u))) for a separable block, h += relu(u) for a full one.
void finish_block(const learned_block& b, activations& u, activations& h) {
    const std::size_t c = h.channels;
    std::vector<float> sum(c);
    for (std::ptrdiff_t p = h.first; p < h.last; ++p) {
        float* x = u.at(p);
        if (b.kind == learned_block_kind::full) {
            add_relu(h.at(p), x, c);
            continue;
        }
        relu_into(x, x, c);
        std::copy(b.pointwise_bias.begin(), b.pointwise_bias.end(), sum.begin());
        for (std::size_t i = 0; i < c; ++i) add_scaled(sum.data(), b.pointwise_weight.data() + i * c, x[i], c);
        add_relu(h.at(p), sum.data(), c);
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
