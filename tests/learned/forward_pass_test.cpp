// The forward pass against the network's definition written as plain loops: the tiled
// loops, the windows and the skipped zero inputs must give the same numbers to the last
// bit, for any channel count (not only multiples of the tile widths) and both block kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "learned/learned_model.h"
#include "learned/plain_forward_pass.h"

namespace quilon {
namespace {

// Filled by position as kind, kernel, dilation. Kernels are odd so that kernel / 2 is the centre
// tap and a block looks equally far to both sides.
struct block_design {
    learned_block_kind kind;
    std::int32_t kernel;
    std::int32_t dilation;
};

// Random weights in the compute layout; `dead` channels get a bias so negative that their
// activations are mostly zero, as trained networks have.
learned_model random_model(std::int32_t channels, std::int32_t stem_kernel, const std::vector<block_design>& blocks,
                           unsigned seed) {
    // A fixed seed gives the same model on every run, since the sequence of mt19937 is set by the
    // standard. The order of the fill calls below is part of this: swapping two of them changes
    // all the later weights.
    std::mt19937 rng(seed);
    const auto c = static_cast<std::size_t>(channels);
    // Draws from -scale to +scale in 20001 even steps: a remainder of 0 gives -1, 10000 gives 0
    // and 20000 gives +1, each times scale.
    const auto uniform = [&rng](float scale) {
        return scale * (static_cast<float>(rng() % 20001) / 10000.0f - 1.0f);
    };
    const auto fill = [&](std::size_t count, float scale) {
        std::vector<float> values(count);
        for (float& v : values) v = uniform(scale);
        return values;
    };
    const auto biases = [&]() {
        std::vector<float> values = fill(c, 0.3f);
        // Channels 0, 3, 6 and so on end up with a bias between -4.3 and -3.7, which the small
        // weights seldom outweigh, so the code that skips zero inputs gets plenty of work.
        for (std::size_t k = 0; k < c; k += 3) values[k] -= 4.0f;
        return values;
    };
    learned_model m;
    m.alphabet = "ACDEFGHIKLMNPQRSTVWY";
    m.terminus_decay = 20;
    m.channels = channels;
    m.stem_kernel = stem_kernel;
    // Laid out by tap, then input, then output channel. Inputs are the 20 letters, one column for
    // unknown letters and two terminus signals, 23 in all, so 9 taps and 64 channels need 9 * 23 *
    // 64 = 13248 weights.
    m.stem_weight = fill(static_cast<std::size_t>(stem_kernel) * m.input_count() * c, 1.0f);
    m.stem_bias = fill(c, 0.3f);
    // Dividing by the square root of the width keeps a sum over c random terms at a similar size
    // for any width; 64 channels give 1.5 / 8 = 0.1875.
    const float scale = 1.5f / std::sqrt(static_cast<float>(c));
    for (const block_design& d : blocks) {
        learned_block b;
        b.kind = d.kind;
        b.kernel = d.kernel;
        b.dilation = d.dilation;
        const std::size_t taps = static_cast<std::size_t>(d.kernel);
        // A separable block has one weight per tap and channel and mixes the channels in a second
        // c * c step. A full block mixes them within the taps, so it needs taps * c * c weights
        // and no pointwise part.
        if (d.kind == learned_block_kind::separable) {
            b.dilated_weight = fill(taps * c, 0.6f);
            b.pointwise_weight = fill(c * c, scale);
            b.pointwise_bias = biases();
        } else {
            b.dilated_weight = fill(taps * c * c, scale / std::sqrt(static_cast<float>(taps)));
        }
        b.dilated_bias = biases();
        m.blocks.push_back(std::move(b));
    }
    // Unlike the layers above, the head is stored with the output first: class k starts at k * c.
    m.head_weight = fill(learned_class_count * c, scale);
    m.head_bias = fill(learned_class_count, 0.5f);
    return m;
}

// Mixes in lowercase a, c and d, which must count as their capitals, and x, B, Z and *, which must
// all fall into the unknown column.
std::string random_residues(std::size_t length, unsigned seed) {
    std::mt19937 rng(seed);
    const std::string letters = "ACDEFGHIKLMNPQRSTVWYacdxBZ*";
    std::string residues;
    for (std::size_t k = 0; k < length; ++k) residues += letters[rng() % letters.size()];
    return residues;
}

TEST(LearnedForwardPass, EqualsThePlainLoopsForAnyWidthAndBothBlockKinds) {
    using enum learned_block_kind;
    struct design {
        std::int32_t channels;
        std::int32_t stem_kernel;
        std::vector<block_design> blocks;
        std::vector<std::size_t> lengths;
    };
    const design designs[] = {
        // the shipped design's width and kernels
        {64, 9, {{separable, 9, 1}, {separable, 9, 4}, {separable, 9, 16}}, {1, 3, 5, 700}},
        // tiles of 16 and of 8 with full blocks, over several windows
        {24, 5, {{full, 3, 1}, {separable, 5, 3}, {full, 5, 2}}, {2 * learned_window_residues + 333}},
        // a width that no tile divides, a wide channel count, a single channel
        {13, 7, {{separable, 5, 2}, {full, 3, 5}}, {2, 6, 301}},
        {96, 3, {{separable, 7, 8}, {full, 1, 1}}, {4, 150}},
        {1, 1, {{separable, 1, 1}, {full, 3, 1}}, {1, 9}},
    };
    unsigned seed = 1;
    for (const design& d : designs) {
        const learned_model model = random_model(d.channels, d.stem_kernel, d.blocks, seed++);
        for (const std::size_t length : d.lengths) {
            SCOPED_TRACE(std::to_string(d.channels) + " channels, " + std::to_string(length) + " residues");
            const std::string residues = random_residues(length, seed++);
            EXPECT_EQ(residue_log_probabilities(model, residues), reference::plain_forward_pass(model, residues));
        }
    }
}

}  // namespace
}  // namespace quilon
