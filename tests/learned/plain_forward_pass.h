// The network of learned_model.h written as plain loops over the whole sequence at once.
// The forward pass's tests and the model file's fuzz target hold the tiled, windowed
// forward pass to it, to the last bit.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <vector>

#include "learned/learned_model.h"

namespace quilon::reference {

// Every sum in the order bias, taps, input channels.
inline std::vector<float> plain_forward_pass(const learned_model& m, std::string_view residues) {
    // Signed, because the tap positions below run before the first residue and an unsigned index
    // would wrap around there.
    const auto n = static_cast<std::ptrdiff_t>(residues.size());
    const auto c = static_cast<std::size_t>(m.channels);
    const std::size_t inputs = m.input_count();
    // Case is ignored. A letter outside the alphabet gets the index just past the last known one,
    // so all unknown letters share one row of weights.
    const auto letter = [&m](char r) {
        const auto at = m.alphabet.find(static_cast<char>(std::toupper(static_cast<unsigned char>(r))));
        return at == std::string::npos ? m.alphabet.size() : at;
    };
    std::vector<float> h(static_cast<std::size_t>(n) * c);
    const float last = static_cast<float>(n - 1);
    for (std::ptrdiff_t p = 0; p < n; ++p) {
        for (std::size_t o = 0; o < c; ++o) {
            float sum = m.stem_bias[o];
            for (std::ptrdiff_t t = 0; t < m.stem_kernel; ++t) {
                // Centres the taps on p: a kernel of 5 reads p - 2 to p + 2. Taps that fall off
                // either end are skipped, which equals padding with zeros.
                const std::ptrdiff_t q = p + t - m.stem_kernel / 2;
                if (q < 0 || q >= n) continue;
                const float* tap = m.stem_weight.data() + static_cast<std::size_t>(t) * inputs * c;
                const float position = static_cast<float>(q);
                // The letter is a one-hot input, so one row of weights is enough. The three inputs
                // are added in separate statements because grouping them would round differently
                // and break the match to the last bit.
                sum += tap[letter(residues[static_cast<std::size_t>(q)]) * c + o] * 1.0f;
                // The last two inputs fade with the distance of q from the first and the last
                // residue: 1 at the end itself, 1/e after terminus_decay residues.
                sum += tap[(inputs - 2) * c + o] * std::exp(-position / m.terminus_decay);
                sum += tap[(inputs - 1) * c + o] * std::exp(-(last - position) / m.terminus_decay);
            }
            h[static_cast<std::size_t>(p) * c + o] = std::max(sum, 0.0f);
        }
    }
    // Holds a block's convolution output apart from h, since later positions still read the
    // unchanged h of earlier ones.
    std::vector<float> u(h.size());
    for (const learned_block& b : m.blocks) {
        const bool separable = b.kind == learned_block_kind::separable;
        for (std::ptrdiff_t p = 0; p < n; ++p) {
            for (std::size_t o = 0; o < c; ++o) {
                float sum = b.dilated_bias[o];
                for (std::ptrdiff_t t = 0; t < b.kernel; ++t) {
                    // With a kernel of 3 and a dilation of 4 the taps read p - 4, p and p + 4.
                    const std::ptrdiff_t q = p + (t - b.kernel / 2) * b.dilation;
                    if (q < 0 || q >= n) continue;
                    const float* x = h.data() + static_cast<std::size_t>(q) * c;
                    if (separable) {
                        // In a separable block a channel sees only itself here; the pointwise
                        // weights below mix the channels.
                        sum += b.dilated_weight[static_cast<std::size_t>(t) * c + o] * x[o];
                    } else {
                        for (std::size_t i = 0; i < c; ++i)
                            sum += x[i] * b.dilated_weight[(static_cast<std::size_t>(t) * c + i) * c + o];
                    }
                }
                u[static_cast<std::size_t>(p) * c + o] = std::max(sum, 0.0f);
            }
        }
        for (std::ptrdiff_t p = 0; p < n; ++p) {
            const float* x = u.data() + static_cast<std::size_t>(p) * c;
            float* y = h.data() + static_cast<std::size_t>(p) * c;
            for (std::size_t o = 0; o < c; ++o) {
                if (!separable) {
                    // The block's output is added to its input. A block that isn't separable has
                    // already mixed its channels, so u goes in directly.
                    y[o] += x[o];
                    continue;
                }
                float sum = b.pointwise_bias[o];
                for (std::size_t i = 0; i < c; ++i) sum += x[i] * b.pointwise_weight[i * c + o];
                y[o] += std::max(sum, 0.0f);
            }
        }
    }
    std::vector<float> result;
    for (std::ptrdiff_t p = 0; p < n; ++p) {
        const float* x = h.data() + static_cast<std::size_t>(p) * c;
        float logits[learned_class_count];
        for (std::size_t k = 0; k < learned_class_count; ++k) {
            float sum = m.head_bias[k];
            // The head's weights are stored class by class, whereas the layers above keep the
            // output channel innermost.
            for (std::size_t i = 0; i < c; ++i) sum += m.head_weight[k * c + i] * x[i];
            logits[k] = sum;
        }
        // Subtracting the largest logit keeps every exponent at or below 0: a logit of 100 would
        // overflow a float in exp, but as the top one it becomes exp(0) = 1. The total is then at
        // least 1.
        const float top = *std::max_element(std::begin(logits), std::end(logits));
        float total = 0;
        for (float v : logits) total += std::exp(v - top);
        const float log_total = std::log(total);
        for (float v : logits) result.push_back(v - top - log_total);
    }
    return result;
}

}  // namespace quilon::reference
