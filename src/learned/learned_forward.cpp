// The forward pass, window by window. Activations are stored position after position, the
// channels of a position side by side, and the weights with the output channel innermost.
//
// Every layer runs over tiles of a few positions and chunks of up to 16 output channels:
// a chunk's sums for the whole tile stay in registers while each weight row is read once
// for all the tile's positions, and a separable block finishes a tile (depthwise, relu,
// pointwise, relu, residual) while its inputs are still in the first-level cache. An input
// channel that is zero at every position of a tile (about two in five after a relu) is
// left out of the matrix products, since its terms add nothing. Every sum still takes its
// terms in the plain order (bias, taps, input channels) without fused multiply-adds, so
// the results are those of the plain loops to the last bit, for any channel count.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "learned/learned_model.h"

namespace quilon {
namespace {

// The loops are built three times, for AVX-512, AVX2 and the baseline, and the processor
// picks at load time: the last two as clones of one function, AVX-512 as functions of
// their own (below), since its vectors are twice as wide. This file is built
// without contracting products and sums into fused multiply-adds, which AVX-512 has, so
// that every build adds the same terms in the same way.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define QUILON_PICKS_VECTORS_AT_LOAD 1
#define QUILON_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUILON_VECTOR_CLONES
#endif
// The loops below are built into each clone of their callers.
#if defined(__GNUC__)
#define QUILON_INLINE_LOOP [[gnu::always_inline]] inline
#define QUILON_INLINE_LAMBDA __attribute__((always_inline))
#else
#define QUILON_INLINE_LOOP inline
#define QUILON_INLINE_LAMBDA
#endif
// Loops over the positions of a tile and the channels of a chunk are unrolled whole, so
// that their sums become registers.
#define QUILON_UNROLL _Pragma("GCC unroll 16")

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
    float* values = nullptr;

    float* at(std::ptrdiff_t position) const { return values + static_cast<std::size_t>(position - first) * channels; }
    bool holds(std::ptrdiff_t position) const { return position >= first && position < last; }
};

// Positions handled together by the convolutions and by the head.
constexpr std::size_t tile_positions = 4;
constexpr std::size_t head_positions = 8;
static_assert(most_learned_channels <= 65536, "input channel lists hold 16-bit indices");

// Eight floats handled as one: the compiler's vectors, one AVX register in the AVX2 clone
// and two SSE registers in the baseline one.
#if defined(__GNUC__)
using lanes = float __attribute__((vector_size(32)));
#else
using lanes = float;
#endif
template <typename T>
constexpr std::size_t lanes_of = sizeof(T) / sizeof(float);

// The helpers take vectors by reference: passed by value, they would meet the baseline's
// calling conventions in the AVX2 clone.
template <typename T>
QUILON_INLINE_LOOP void load(T& value, const float* at) {
    std::memcpy(&value, at, sizeof value);
}
template <typename T>
QUILON_INLINE_LOOP void store(float* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
}
// x in every lane.
template <typename T>
QUILON_INLINE_LOOP void splat(T& value, float x) {
    if constexpr (std::is_same_v<T, float>) {
        value = x;
    } else {
        const T first{x};
        if constexpr (lanes_of<T> == 16) {
            value = __builtin_shufflevector(first, first, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        } else {
            value = __builtin_shufflevector(first, first, 0, 0, 0, 0, 0, 0, 0, 0);
        }
    }
}
// std::max(v, 0.0f) in every lane.
template <typename T>
QUILON_INLINE_LOOP void relu(T& value) {
    value = value < T{} ? T{} : value;
}

// A chunk of output channels: `count` values of type T, whose sums for a tile are held
// in registers.
template <typename T, std::size_t count>
struct chunk {
    using type = T;
    static constexpr std::size_t vectors = count;
    static constexpr std::size_t width = count * lanes_of<T>;
};

// Calls each(chunk, first) over the channels [0, c): wide chunks, then chunks of one
// vector, then single channels. A wide chunk's sums for a tile fill the registers: 16
// channels of AVX2's, 64 of AVX-512's, which are twice as many and twice as wide.
template <typename L, typename Each>
QUILON_INLINE_LOOP void for_each_chunk(std::size_t c, Each&& each) {
    std::size_t first = 0;
    using wide = chunk<L, (lanes_of<L> == 16 ? 64 : 16) / lanes_of<L>>;
    using narrow = chunk<L, 1>;
    for (; first + wide::width <= c; first += wide::width) each(wide{}, first);
    if constexpr (narrow::width < wide::width) {
        for (; first + narrow::width <= c; first += narrow::width) each(narrow{}, first);
    }
    for (; first < c; ++first) each(chunk<float, 1>{}, first);
}

// Working space of one call, sized for the model.
struct scratch {
    std::vector<float> zeros;               // one position of zeros: the inputs beyond the held stretch
    std::vector<const float*> rows;         // per tap and tile position: the input row
    std::vector<float> factors;             // stem: per tap and tile position, the two terminus inputs
    std::vector<float> tile;                // the pointwise product's inputs; the head's, channel by channel
    std::vector<std::uint32_t> any;         // per channel: nonzero anywhere in the tile
    std::vector<std::uint16_t> inputs;      // per tap: the input channels not zero throughout the tile
    std::vector<std::size_t> input_counts;  // per tap

    explicit scratch(const learned_model& m) {
        const auto c = static_cast<std::size_t>(m.channels);
        std::size_t taps = static_cast<std::size_t>(m.stem_kernel);
        for (const learned_block& b : m.blocks) taps = std::max(taps, static_cast<std::size_t>(b.kernel));
        zeros.assign(c, 0.0f);
        rows.resize(taps * tile_positions);
        factors.resize(2 * taps * tile_positions);
        tile.resize(std::max(tile_positions, head_positions) * c);
        any.resize(c);
        inputs.resize(taps * c);
        input_counts.resize(taps);
    }
};

QUILON_INLINE_LOOP std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The channels of `rows` (tile_positions rows of c) not zero at every position, ascending;
// returns their count. A -0 counts as nonzero: its terms are kept, as they are exact.
QUILON_INLINE_LOOP std::size_t nonzero_inputs(const float* const* rows, std::size_t c, std::uint32_t* any,
                                              std::uint16_t* inputs) {
    for (std::size_t i = 0; i < c; ++i) {
        std::uint32_t seen = 0;
        QUILON_UNROLL
        for (std::size_t j = 0; j < tile_positions; ++j) seen |= bits(rows[j][i]);
        any[i] = seen;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < c; ++i) {
        inputs[count] = static_cast<std::uint16_t>(i);
        count += any[i] != 0 ? 1 : 0;
    }
    return count;
}

template <typename T, std::size_t vectors>
using tile_sums = T[tile_positions][vectors];

template <typename T, std::size_t vectors>
QUILON_INLINE_LOOP void start_sums(tile_sums<T, vectors>& sums, const float* bias) {
    QUILON_UNROLL
    for (std::size_t j = 0; j < tile_positions; ++j) {
        QUILON_UNROLL
        for (std::size_t v = 0; v < vectors; ++v) load(sums[j][v], bias + v * lanes_of<T>);
    }
}

// sums[j] += rows[j][i] * weights[i * c ..] over the listed inputs i, in their order.
template <typename T, std::size_t vectors>
QUILON_INLINE_LOOP void add_products(tile_sums<T, vectors>& sums, const float* const* rows,
                                     const std::uint16_t* inputs, std::size_t count, const float* weights,
                                     std::size_t c) {
    const float* r[tile_positions];
    QUILON_UNROLL
    for (std::size_t j = 0; j < tile_positions; ++j) r[j] = rows[j];
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = inputs[k];
        T w[vectors];
        QUILON_UNROLL
        for (std::size_t v = 0; v < vectors; ++v) load(w[v], weights + i * c + v * lanes_of<T>);
        QUILON_UNROLL
        for (std::size_t j = 0; j < tile_positions; ++j) {
            T x;
            splat(x, r[j][i]);
            QUILON_UNROLL
            for (std::size_t v = 0; v < vectors; ++v) sums[j][v] += x * w[v];
        }
    }
}

// out = in + relu(sums) at the tile's first `count` positions, for one chunk.
template <typename T, std::size_t vectors>
QUILON_INLINE_LOOP void add_relu(const tile_sums<T, vectors>& sums, const activations& in, const activations& out,
                                 std::ptrdiff_t p, std::size_t count, std::size_t first) {
    const std::size_t c = in.channels;
    const float* x0 = in.at(p) + first;
    float* y0 = out.at(p) + first;
    QUILON_UNROLL
    for (std::size_t j = 0; j < tile_positions; ++j) {
        if (j >= count) break;
        const float* x = x0 + j * c;
        float* y = y0 + j * c;
        QUILON_UNROLL
        for (std::size_t v = 0; v < vectors; ++v) {
            T value = sums[j][v];
            relu(value);
            T before;
            load(before, x + v * lanes_of<T>);
            before += value;
            store(y + v * lanes_of<T>, before);
        }
    }
}

// rows[t * tile_positions + j]: the row of `in` that tap t of tile position j reads, or
// zeros where it lies beyond the held stretch or the tile runs past its end (the plain
// loops skip those terms; a term of zero adds nothing).
QUILON_INLINE_LOOP void tap_rows(const learned_block& b, const activations& in, std::ptrdiff_t p, std::size_t count,
                                 scratch& s) {
    const std::ptrdiff_t half = b.kernel / 2;
    const std::ptrdiff_t reach = half * b.dilation;
    if (count == tile_positions && in.holds(p - reach) &&
        in.holds(p + static_cast<std::ptrdiff_t>(tile_positions) - 1 + reach)) {
        // Inside the stretch every row is held: they lie one dilation apart.
        const float* row = in.at(p - reach);
        const std::size_t step = static_cast<std::size_t>(b.dilation) * in.channels;
        const float** rows = s.rows.data();
        for (std::size_t t = 0; t < static_cast<std::size_t>(b.kernel); ++t, row += step, rows += tile_positions) {
            QUILON_UNROLL
            for (std::size_t j = 0; j < tile_positions; ++j) rows[j] = row + j * in.channels;
        }
        return;
    }
    for (std::ptrdiff_t t = 0; t < b.kernel; ++t) {
        for (std::size_t j = 0; j < tile_positions; ++j) {
            const std::ptrdiff_t q = p + static_cast<std::ptrdiff_t>(j) + (t - half) * b.dilation;
            s.rows[static_cast<std::size_t>(t) * tile_positions + j] =
                j < count && in.holds(q) ? in.at(q) : s.zeros.data();
        }
    }
}

// The stem reads the inputs, known everywhere, so it is exact over the whole stretch.
template <typename L>
QUILON_INLINE_LOOP void stem_loops(const learned_model& m, std::string_view residues, const activations& h,
                                   scratch& s) {
    const letter_table letters = letter_indices(m.alphabet);
    const std::size_t c = h.channels;
    const std::size_t inputs = m.input_count();
    const auto n = static_cast<std::ptrdiff_t>(residues.size());
    const std::ptrdiff_t half = m.stem_kernel / 2;
    const auto taps = static_cast<std::size_t>(m.stem_kernel);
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
    for (std::ptrdiff_t p = h.first; p < h.last; p += tile_positions) {
        const std::size_t count = std::min<std::size_t>(tile_positions, static_cast<std::size_t>(h.last - p));
        // Per tap and position: the letter's row, and the terminus inputs (zero beyond the
        // sequence, with the row of zeros for the letter).
        for (std::size_t t = 0; t < taps; ++t) {
            const float* tap = m.stem_weight.data() + t * inputs * c;
            for (std::size_t j = 0; j < tile_positions; ++j) {
                const std::ptrdiff_t q = p + static_cast<std::ptrdiff_t>(j + t) - half;
                const std::size_t at = t * tile_positions + j;
                if (j < count && q >= 0 && q < n) {
                    const auto reached = static_cast<std::size_t>(q - reach_first);
                    s.rows[at] = tap + letters[static_cast<unsigned char>(residues[static_cast<std::size_t>(q)])] * c;
                    s.factors[2 * at] = n_closeness[reached];
                    s.factors[2 * at + 1] = c_closeness[reached];
                } else {
                    s.rows[at] = s.zeros.data();
                    s.factors[2 * at] = 0.0f;
                    s.factors[2 * at + 1] = 0.0f;
                }
            }
        }
        for_each_chunk<L>(c, [&](auto part, std::size_t first) QUILON_INLINE_LAMBDA {
            using T = typename decltype(part)::type;
            constexpr std::size_t vectors = decltype(part)::vectors;
            constexpr std::size_t step = lanes_of<T>;
            tile_sums<T, vectors> sums;
            start_sums<T, vectors>(sums, m.stem_bias.data() + first);
            for (std::size_t t = 0; t < taps; ++t) {
                const float* tap = m.stem_weight.data() + t * inputs * c;
                const float* n_row = tap + (inputs - 2) * c + first;
                const float* c_row = tap + (inputs - 1) * c + first;
                QUILON_UNROLL
                for (std::size_t j = 0; j < tile_positions; ++j) {
                    const std::size_t at = t * tile_positions + j;
                    const float* letter_row = s.rows[at] + first;
                    T n_factor;
                    T c_factor;
                    splat(n_factor, s.factors[2 * at]);
                    splat(c_factor, s.factors[2 * at + 1]);
                    QUILON_UNROLL
                    for (std::size_t v = 0; v < vectors; ++v) {
                        // The letter's input is 1: its term is the weight itself.
                        T letter_weight;
                        T n_weight;
                        T c_weight;
                        load(letter_weight, letter_row + v * step);
                        load(n_weight, n_row + v * step);
                        load(c_weight, c_row + v * step);
                        sums[j][v] += letter_weight;
                        sums[j][v] += n_weight * n_factor;
                        sums[j][v] += c_weight * c_factor;
                    }
                }
            }
            QUILON_UNROLL
            for (std::size_t j = 0; j < tile_positions; ++j) {
                if (j >= count) break;
                float* y = h.at(p + static_cast<std::ptrdiff_t>(j)) + first;
                QUILON_UNROLL
                for (std::size_t v = 0; v < vectors; ++v) {
                    relu(sums[j][v]);
                    store(y + v * step, sums[j][v]);
                }
            }
        });
    }
}

// out = in + relu(pointwise(relu(depthwise_dilated(in)))), tile by tile.
template <typename L>
QUILON_INLINE_LOOP void separable_loops(const learned_block& b, const activations& in, const activations& out,
                                        scratch& s) {
    const std::size_t c = in.channels;
    const auto taps = static_cast<std::size_t>(b.kernel);
    float* tile = s.tile.data();
    const float* tile_rows[tile_positions];
    for (std::size_t j = 0; j < tile_positions; ++j) tile_rows[j] = tile + j * c;
    for (std::ptrdiff_t p = in.first; p < in.last; p += tile_positions) {
        const std::size_t count = std::min<std::size_t>(tile_positions, static_cast<std::size_t>(in.last - p));
        tap_rows(b, in, p, count, s);
        for_each_chunk<L>(c, [&](auto part, std::size_t first) QUILON_INLINE_LAMBDA {
            using T = typename decltype(part)::type;
            constexpr std::size_t vectors = decltype(part)::vectors;
            constexpr std::size_t step = lanes_of<T>;
            tile_sums<T, vectors> sums;
            start_sums<T, vectors>(sums, b.dilated_bias.data() + first);
            for (std::size_t t = 0; t < taps; ++t) {
                T w[vectors];
                QUILON_UNROLL
                for (std::size_t v = 0; v < vectors; ++v) load(w[v], b.dilated_weight.data() + t * c + first + v * step);
                QUILON_UNROLL
                for (std::size_t j = 0; j < tile_positions; ++j) {
                    const float* x = s.rows[t * tile_positions + j] + first;
                    QUILON_UNROLL
                    for (std::size_t v = 0; v < vectors; ++v) {
                        T input;
                        load(input, x + v * step);
                        sums[j][v] += w[v] * input;
                    }
                }
            }
            // Positions past the stretch's end stay zero, so they cost nothing below.
            QUILON_UNROLL
            for (std::size_t j = 0; j < tile_positions; ++j) {
                QUILON_UNROLL
                for (std::size_t v = 0; v < vectors; ++v) {
                    relu(sums[j][v]);
                    store(tile + j * c + first + v * step, j < count ? sums[j][v] : T{});
                }
            }
        });
        const std::size_t used = nonzero_inputs(tile_rows, c, s.any.data(), s.inputs.data());
        for_each_chunk<L>(c, [&](auto part, std::size_t first) QUILON_INLINE_LAMBDA {
            using T = typename decltype(part)::type;
            constexpr std::size_t vectors = decltype(part)::vectors;
            tile_sums<T, vectors> sums;
            start_sums<T, vectors>(sums, b.pointwise_bias.data() + first);
            add_products<T, vectors>(sums, tile_rows, s.inputs.data(), used, b.pointwise_weight.data() + first, c);
            add_relu<T, vectors>(sums, in, out, p, count, first);
        });
    }
}

// out = in + relu(dilated(in)), tile by tile.
template <typename L>
QUILON_INLINE_LOOP void full_loops(const learned_block& b, const activations& in, const activations& out,
                                   scratch& s) {
    const std::size_t c = in.channels;
    const auto taps = static_cast<std::size_t>(b.kernel);
    for (std::ptrdiff_t p = in.first; p < in.last; p += tile_positions) {
        const std::size_t count = std::min<std::size_t>(tile_positions, static_cast<std::size_t>(in.last - p));
        tap_rows(b, in, p, count, s);
        for (std::size_t t = 0; t < taps; ++t) {
            s.input_counts[t] = nonzero_inputs(s.rows.data() + t * tile_positions, c, s.any.data(),
                                               s.inputs.data() + t * c);
        }
        for_each_chunk<L>(c, [&](auto part, std::size_t first) QUILON_INLINE_LAMBDA {
            using T = typename decltype(part)::type;
            constexpr std::size_t vectors = decltype(part)::vectors;
            tile_sums<T, vectors> sums;
            start_sums<T, vectors>(sums, b.dilated_bias.data() + first);
            for (std::size_t t = 0; t < taps; ++t) {
                add_products<T, vectors>(sums, s.rows.data() + t * tile_positions, s.inputs.data() + t * c,
                                         s.input_counts[t], b.dilated_weight.data() + t * c * c + first, c);
            }
            add_relu<T, vectors>(sums, in, out, p, count, first);
        });
    }
}

using stem_function = void (*)(const learned_model&, std::string_view, const activations&, scratch&);
using block_function = void (*)(const learned_block&, const activations&, const activations&, scratch&);

// The convolutions as built for one kind of processor.
struct convolution_functions {
    stem_function stem;
    block_function separable;
    block_function full;
};

QUILON_VECTOR_CLONES void run_stem(const learned_model& m, std::string_view residues, const activations& h,
                                   scratch& s) {
    stem_loops<lanes>(m, residues, h, s);
}
QUILON_VECTOR_CLONES void run_separable(const learned_block& b, const activations& in, const activations& out,
                                        scratch& s) {
    separable_loops<lanes>(b, in, out, s);
}
QUILON_VECTOR_CLONES void run_full(const learned_block& b, const activations& in, const activations& out,
                                   scratch& s) {
    full_loops<lanes>(b, in, out, s);
}

#if defined(QUILON_PICKS_VECTORS_AT_LOAD)
using wide_lanes = float __attribute__((vector_size(64)));
__attribute__((target("avx512f"))) void run_stem_avx512(const learned_model& m, std::string_view residues,
                                                       const activations& h, scratch& s) {
    stem_loops<wide_lanes>(m, residues, h, s);
}
__attribute__((target("avx512f"))) void run_separable_avx512(const learned_block& b, const activations& in,
                                                            const activations& out, scratch& s) {
    separable_loops<wide_lanes>(b, in, out, s);
}
__attribute__((target("avx512f"))) void run_full_avx512(const learned_block& b, const activations& in,
                                                       const activations& out, scratch& s) {
    full_loops<wide_lanes>(b, in, out, s);
}
#endif

convolution_functions convolutions_for_this_processor() {
#if defined(QUILON_PICKS_VECTORS_AT_LOAD)
    if (__builtin_cpu_supports("avx512f")) return {run_stem_avx512, run_separable_avx512, run_full_avx512};
#endif
    return {run_stem, run_separable, run_full};
}

// The head's log-softmax over [first, last), head_positions at a time: their channels
// are laid side by side so that each weight serves them all.
QUILON_VECTOR_CLONES void run_head(const learned_model& m, const activations& h, std::ptrdiff_t first,
                                   std::ptrdiff_t last, float* out, scratch& s) {
    using T = lanes;
    constexpr std::size_t vectors = head_positions / lanes_of<T>;
    static_assert(vectors * lanes_of<T> == head_positions);
    const std::size_t c = h.channels;
    float* across = s.tile.data();  // [channel][position]
    for (std::ptrdiff_t p = first; p < last; p += head_positions) {
        const std::size_t count = std::min<std::size_t>(head_positions, static_cast<std::size_t>(last - p));
        for (std::size_t j = 0; j < head_positions; ++j) {
            const float* x = j < count ? h.at(p + static_cast<std::ptrdiff_t>(j)) : s.zeros.data();
            for (std::size_t i = 0; i < c; ++i) across[i * head_positions + j] = x[i];
        }
        // The classes' sums advance together, so that each waits less on its own last addition.
        T sums[learned_class_count][vectors];
        QUILON_UNROLL
        for (std::size_t k = 0; k < learned_class_count; ++k) {
            // Loaded from a row rather than splat: GCC 12 takes the baseline clone's halves
            // of a splat into this array for uninitialised.
            float bias[head_positions];
            std::fill_n(bias, head_positions, m.head_bias[k]);
            QUILON_UNROLL
            for (std::size_t v = 0; v < vectors; ++v) load(sums[k][v], bias + v * lanes_of<T>);
        }
        for (std::size_t i = 0; i < c; ++i) {
            T inputs[vectors];
            QUILON_UNROLL
            for (std::size_t v = 0; v < vectors; ++v) load(inputs[v], across + i * head_positions + v * lanes_of<T>);
            QUILON_UNROLL
            for (std::size_t k = 0; k < learned_class_count; ++k) {
                T weight;
                splat(weight, m.head_weight[k * c + i]);
                QUILON_UNROLL
                for (std::size_t v = 0; v < vectors; ++v) sums[k][v] += weight * inputs[v];
            }
        }
        float logits[learned_class_count][head_positions];
        QUILON_UNROLL
        for (std::size_t k = 0; k < learned_class_count; ++k) {
            QUILON_UNROLL
            for (std::size_t v = 0; v < vectors; ++v) store(logits[k] + v * lanes_of<T>, sums[k][v]);
        }
        for (std::size_t j = 0; j < count; ++j, out += learned_class_count) {
            float top = logits[0][j];
            for (std::size_t k = 1; k < learned_class_count; ++k) top = std::max(top, logits[k][j]);
            float total = 0;
            for (std::size_t k = 0; k < learned_class_count; ++k) total += std::exp(logits[k][j] - top);
            const float log_total = std::log(total);
            for (std::size_t k = 0; k < learned_class_count; ++k) out[k] = logits[k][j] - top - log_total;
        }
    }
}

// Two activation buffers of the longest stretch a window holds: each block reads one and
// writes the other.
std::size_t convolution_floats(const learned_model& m, std::ptrdiff_t n) {
    const std::ptrdiff_t context = receptive_half_width(m);
    const auto window = static_cast<std::ptrdiff_t>(learned_window_residues);
    const auto longest = static_cast<std::size_t>(std::min(n, window + 2 * context));
    return 2 * longest * static_cast<std::size_t>(m.channels);
}

// The working memory of a network: its convolutions', and for a recurrent one also the
// convolutions' output and both directions' states of one window.
std::size_t working_floats(const learned_model& m, std::ptrdiff_t n) {
    if (m.design != learned_design::conv_bigru) return convolution_floats(m, n);
    const auto held = static_cast<std::size_t>(std::min(n, static_cast<std::ptrdiff_t>(learned_window_residues)));
    return convolution_floats(m, n) + held * (static_cast<std::size_t>(m.channels) + 2 * static_cast<std::size_t>(m.hidden));
}

// The convolutions' output over the stretch around the residues [first, last), exact
// on those residues, in `working`.
activations run_convolutions(const learned_model& m, std::string_view residues, std::ptrdiff_t first,
                             std::ptrdiff_t last, float* working, scratch& s) {
    const auto n = static_cast<std::ptrdiff_t>(residues.size());
    const std::ptrdiff_t context = receptive_half_width(m);
    const auto channels = static_cast<std::size_t>(m.channels);
    // Values near the ends of the held stretch miss their outer neighbours; with `context`
    // residues on either side that error stays outside [first, last).
    const std::ptrdiff_t held_first = std::max<std::ptrdiff_t>(0, first - context);
    const std::ptrdiff_t held_last = std::min(n, last + context);
    const auto held = static_cast<std::size_t>(held_last - held_first);
    activations h{held_first, held_last, channels, working};
    activations next{held_first, held_last, channels, working + held * channels};
    const convolution_functions run = convolutions_for_this_processor();
    run.stem(m, residues, h, s);
    for (const learned_block& b : m.blocks) {
        if (b.kind == learned_block_kind::separable) {
            run.separable(b, h, next, s);
        } else {
            run.full(b, h, next, s);
        }
        std::swap(h, next);
    }
    return h;
}

// The network's log-probabilities of the residues [first, last) into out.
void run_window(const learned_model& m, std::string_view residues, std::ptrdiff_t first, std::ptrdiff_t last,
                float* working, scratch& s, float* out) {
    run_head(m, run_convolutions(m, residues, first, last, working, s), first, last, out, s);
}

// exp(x) to about a unit in the last place, in plain arithmetic so that it runs lane by
// lane: x = n ln 2 + r with |r| <= ln 2 / 2 (n rounded to nearest by the 1.5 * 2^23
// trick), e^r by its polynomial, 2^n by the exponent bits. The input is clamped to +-87,
// where the gates are saturated anyway. Each lane gets the same operations as a float
// alone, so the result does not depend on how the values are grouped.
#if defined(__GNUC__)
typedef std::int32_t whole_lanes_8 __attribute__((vector_size(32)));
typedef std::int32_t whole_lanes_16 __attribute__((vector_size(64)));
#endif

template <typename T>
QUILON_INLINE_LOOP void exp_approx(T& x) {
    T lowest;
    T highest;
    splat(lowest, -87.0f);
    splat(highest, 87.0f);
    x = x < lowest ? lowest : x;
    x = x > highest ? highest : x;
    constexpr float round = 12582912.0f;
    const T n = (x * 1.44269504f + round) - round;
    T r = x - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    T p = r * 1.9875691500e-4f + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    if constexpr (std::is_same_v<T, float>) {
        x = p * std::bit_cast<float>((static_cast<std::int32_t>(n) + 127) << 23);
    } else {
#if defined(__GNUC__)
        using whole_lanes = std::conditional_t<lanes_of<T> == 16, whole_lanes_16, whole_lanes_8>;
        whole_lanes exponent = __builtin_convertvector(n, whole_lanes);
        exponent = (exponent + 127) << 23;
        T scale;
        std::memcpy(&scale, &exponent, sizeof scale);
        x = p * scale;
#endif
    }
}

// out[r * count + o] = bias[o] + sum_i xs[r][i] * w[i * count + o] for o < count and each of
// the `rows` inputs xs[r], the terms in that order; the sums of a chunk of outputs (six
// vectors, or twelve of AVX-512's wider ones) stay in registers, and those outputs' weights
// serve every row before the next.
template <typename L>
QUILON_INLINE_LOOP void matrix_vector(const float* const* xs, std::size_t rows, std::size_t inputs, const float* w,
                                      const float* bias, std::size_t count, float* out) {
    const auto part = [&](auto kind, std::size_t first) QUILON_INLINE_LAMBDA {
        using T = typename decltype(kind)::type;
        constexpr std::size_t vectors = decltype(kind)::vectors;
        constexpr std::size_t step = lanes_of<T>;
        for (std::size_t r = 0; r < rows; ++r) {
            const float* x = xs[r];
            T sums[vectors];
            QUILON_UNROLL
            for (std::size_t v = 0; v < vectors; ++v) load(sums[v], bias + first + v * step);
            for (std::size_t i = 0; i < inputs; ++i) {
                T xi;
                splat(xi, x[i]);
                const float* row = w + i * count + first;
                QUILON_UNROLL
                for (std::size_t v = 0; v < vectors; ++v) {
                    T weight;
                    load(weight, row + v * step);
                    sums[v] += xi * weight;
                }
            }
            QUILON_UNROLL
            for (std::size_t v = 0; v < vectors; ++v) store(out + r * count + first + v * step, sums[v]);
        }
    };
    // Twelve vectors of 16 floats are a 64-wide GRU's 192 sums; six vectors, 96.
    using wide = chunk<L, lanes_of<L> == 16 ? 12 : 6>;
    using half = chunk<L, 6>;
    using narrow = chunk<L, 1>;
    std::size_t first = 0;
    for (; first + wide::width <= count; first += wide::width) part(wide{}, first);
    if constexpr (half::width < wide::width) {
        for (; first + half::width <= count; first += half::width) part(half{}, first);
    }
    for (; first + narrow::width <= count; first += narrow::width) part(narrow{}, first);
    for (; first < count; ++first) part(chunk<float, 1>{}, first);
}

// values[j] = e^values[j] for j < count.
template <typename L>
QUILON_INLINE_LOOP void exps(float* values, std::size_t count) {
    std::size_t j = 0;
    for (; j + lanes_of<L> <= count; j += lanes_of<L>) {
        L v;
        load(v, values + j);
        exp_approx(v);
        store(values + j, v);
    }
    for (; j < count; ++j) exp_approx(values[j]);
}

// Steps of a GRU direction whose input terms are computed together: their input weights
// are read once for them all (a large network's weights do not stay in the first-level
// cache from step to step).
constexpr std::size_t gru_block_steps = 16;

// One GRU direction over `count` positions of `features` (channels per position), from
// the first or from the last, starting from the state `h` and leaving there the state after
// the last position taken; each position's state goes into `states` (stride 2 * hidden).
// `gates` holds (gru_block_steps + 1) * 3 * hidden floats.
template <typename L>
QUILON_INLINE_LOOP void gru_direction(const learned_gru_direction& g, const float* features, std::size_t count,
                                      std::size_t channels, bool from_the_end, std::vector<float>& h, float* states,
                                      std::vector<float>& gates) {
    const std::size_t hidden = h.size();
    const std::size_t width = 3 * hidden;
    float* from_state = gates.data() + gru_block_steps * width;
    const float* state = h.data();
    const float* inputs[gru_block_steps];
    std::size_t positions[gru_block_steps];
    for (std::size_t begin = 0; begin < count; begin += gru_block_steps) {
        const std::size_t steps = std::min(gru_block_steps, count - begin);
        for (std::size_t s = 0; s < steps; ++s) {
            positions[s] = from_the_end ? count - 1 - (begin + s) : begin + s;
            inputs[s] = features + positions[s] * channels;
        }
        matrix_vector<L>(inputs, steps, channels, g.input_weight.data(), g.input_bias.data(), width, gates.data());
        for (std::size_t s = 0; s < steps; ++s) {
            matrix_vector<L>(&state, 1, hidden, g.hidden_weight.data(), g.hidden_bias.data(), width, from_state);
            // The reset and update gates, sigmoid(a) = 1 / (1 + e^-a); then the candidate,
            // tanh(a) = 1 - 2 / (1 + e^2a).
            float* reset = gates.data() + s * width;
            float* update = reset + hidden;
            float* candidate = update + hidden;
            for (std::size_t j = 0; j < 2 * hidden; ++j) reset[j] = -(reset[j] + from_state[j]);
            exps<L>(reset, 2 * hidden);
            for (std::size_t j = 0; j < 2 * hidden; ++j) reset[j] = 1.0f / (1.0f + reset[j]);
            for (std::size_t j = 0; j < hidden; ++j) {
                candidate[j] = 2.0f * (candidate[j] + reset[j] * from_state[2 * hidden + j]);
            }
            exps<L>(candidate, hidden);
            float* out = states + positions[s] * 2 * hidden;
            for (std::size_t j = 0; j < hidden; ++j) {
                h[j] = (1.0f - update[j]) * (1.0f - 2.0f / (1.0f + candidate[j])) + update[j] * h[j];
                out[j] = h[j];
            }
        }
    }
}

QUILON_VECTOR_CLONES void run_gru(const learned_gru_direction& g, const float* features, std::size_t count,
                                  std::size_t channels, bool from_the_end, std::vector<float>& h, float* states,
                                  std::vector<float>& gates) {
    gru_direction<lanes>(g, features, count, channels, from_the_end, h, states, gates);
}

#if defined(QUILON_PICKS_VECTORS_AT_LOAD)
__attribute__((target("avx512f"))) void run_gru_avx512(const learned_gru_direction& g, const float* features,
                                                      std::size_t count, std::size_t channels, bool from_the_end,
                                                      std::vector<float>& h, float* states,
                                                      std::vector<float>& gates) {
    gru_direction<wide_lanes>(g, features, count, channels, from_the_end, h, states, gates);
}
#endif

using gru_function = void (*)(const learned_gru_direction&, const float*, std::size_t, std::size_t, bool,
                              std::vector<float>&, float*, std::vector<float>&);

// The GRU's products are as wide as the processor's vectors: a large network's matrix
// products then hold all their sums in registers.
gru_function gru_for_this_processor() {
#if defined(QUILON_PICKS_VECTORS_AT_LOAD)
    if (__builtin_cpu_supports("avx512f")) return run_gru_avx512;
#endif
    return run_gru;
}

// A conv_bigru network's n x learned_class_count log-probabilities, window by window so
// that the memory stays bounded: a first pass runs the forward GRU over the windows in
// order and keeps its state at each window's start; a second pass takes the windows from
// the last, runs the forward GRU over the window again from its kept state (the last
// window's states are still held from the first pass), the backward GRU, and the head over
// both directions' states. The convolutions are exact in every window, so the numbers are
// those of one run over the whole sequence.
// `working` holds working_floats(m, n); the caller keeps it from call to call, so that
// its pages are not faulted in again for every protein; `s` is the network's scratch.
std::vector<float> recurrent_log_probabilities(const learned_model& m, std::string_view residues, float* working,
                                               scratch& s) {
    const auto n = static_cast<std::ptrdiff_t>(residues.size());
    const auto c = static_cast<std::size_t>(m.channels);
    const auto hidden = static_cast<std::size_t>(m.hidden);
    const auto window = static_cast<std::ptrdiff_t>(learned_window_residues);
    const auto held = static_cast<std::size_t>(std::min(n, window));
    learned_model head_only;  // sizes the head's scratch for the states it reads
    head_only.channels = static_cast<std::int32_t>(2 * hidden);
    scratch head_scratch(head_only);
    float* features = working + convolution_floats(m, n);
    float* states = features + held * c;  // per position: the forward state, then the backward one
    std::vector<float> gates((gru_block_steps + 1) * 3 * hidden);
    const gru_function run_gru = gru_for_this_processor();
    const auto take_window = [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        const activations h = run_convolutions(m, residues, first, last, working, s);
        std::copy(h.at(first), h.at(last), features);
        return static_cast<std::size_t>(last - first);
    };
    std::vector<std::vector<float>> starts;  // the forward state at each window's start
    std::vector<float> forward(hidden, 0.0f);
    for (std::ptrdiff_t first = 0; first < n; first += window) {
        starts.push_back(forward);
        const std::size_t count = take_window(first, std::min(n, first + window));
        run_gru(m.forward_gru, features, count, c, false, forward, states, gates);
    }
    std::vector<float> result(residues.size() * learned_class_count);
    std::vector<float> backward(hidden, 0.0f);
    const std::ptrdiff_t last_first = (n - 1) / window * window;
    for (std::ptrdiff_t first = last_first; first >= 0; first -= window) {
        const std::ptrdiff_t last = std::min(n, first + window);
        const std::size_t count = static_cast<std::size_t>(last - first);
        if (first != last_first) {
            take_window(first, last);
            forward = starts[static_cast<std::size_t>(first / window)];
            run_gru(m.forward_gru, features, count, c, false, forward, states, gates);
        }
        run_gru(m.backward_gru, features, count, c, true, backward, states + hidden, gates);
        run_head(m, activations{first, last, 2 * hidden, states}, first, last,
                 result.data() + static_cast<std::size_t>(first) * learned_class_count, head_scratch);
    }
    return result;
}

// Folds one member's values into the running sums of a window: per value the largest
// log-probability so far and the sum of exp(lp - largest) over the members so far.
void add_member(const float* values, std::size_t count, bool first_member, double* sums) {
    for (std::size_t i = 0; i < count; ++i, sums += 2) {
        const double x = values[i];
        if (first_member) {
            sums[0] = x;
            sums[1] = 1.0;
            continue;
        }
        const double term = std::exp(-std::abs(x - sums[0]));
        if (x > sums[0]) {
            sums[1] = sums[1] * term + 1.0;
            sums[0] = x;
        } else {
            sums[1] += term;
        }
    }
}

// log of the mean probability over `members` from the running sums.
void mean_of_members(const double* sums, std::size_t count, std::size_t members, float* out) {
    const auto k = static_cast<double>(members);
    for (std::size_t i = 0; i < count; ++i, sums += 2) out[i] = static_cast<float>(sums[0] + std::log(sums[1] / k));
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
    if (model.design != learned_design::conv_bigru) return total;
    const std::int64_t h = model.hidden;
    // The head reads the two directions' states rather than the channels.
    return total - static_cast<std::int64_t>(learned_class_count) * c + 2 * 3 * (c * h + h * h) +
           static_cast<std::int64_t>(learned_class_count) * 2 * h;
}

std::int64_t multiply_adds_per_residue(std::span<const learned_model> members) {
    std::int64_t total = 0;
    for (const learned_model& m : members) total += multiply_adds_per_residue(m);
    return total;
}

std::vector<float> residue_log_probabilities(const learned_model& model, std::string_view residues) {
    std::vector<float> working;
    return residue_log_probabilities(model, residues, working);
}

std::vector<float> residue_log_probabilities(const learned_model& model, std::string_view residues,
                                             std::vector<float>& working) {
    std::vector<double> unused;
    return ensemble_log_probabilities(std::span(&model, 1), residues, working, unused);
}

std::vector<float> ensemble_log_probabilities(std::span<const learned_model> members, std::string_view residues,
                                              std::vector<float>& working, std::vector<double>& sums) {
    const auto n = static_cast<std::ptrdiff_t>(residues.size());
    std::vector<float> result(residues.size() * learned_class_count);
    if (n == 0 || members.empty()) return result;
    std::size_t needed = 0;
    for (const learned_model& m : members) needed = std::max(needed, working_floats(m, n));
    if (working.size() < needed) working = std::vector<float>(needed);
    const auto window = static_cast<std::ptrdiff_t>(learned_window_residues);
    const bool combined = members.size() > 1;
    if (combined) {
        const std::size_t values = std::min(residues.size(), learned_window_residues) * learned_class_count;
        if (sums.size() < 2 * values) sums = std::vector<double>(2 * values);
    }
    std::vector<scratch> scratches;
    scratches.reserve(members.size());
    for (const learned_model& m : members) scratches.emplace_back(m);
    // A recurrent member's values depend on the whole sequence: they are computed first,
    // then taken window by window as the others'.
    std::vector<std::vector<float>> whole(members.size());
    for (std::size_t k = 0; k < members.size(); ++k)
        if (members[k].design == learned_design::conv_bigru)
            whole[k] = recurrent_log_probabilities(members[k], residues, working.data(), scratches[k]);
    for (std::ptrdiff_t first = 0; first < n; first += window) {
        const std::ptrdiff_t last = std::min(n, first + window);
        float* out = result.data() + static_cast<std::size_t>(first) * learned_class_count;
        const std::size_t values = static_cast<std::size_t>(last - first) * learned_class_count;
        // Each member writes its values into the window's rows of the result, whence they
        // join the sums before the next member overwrites them.
        for (std::size_t k = 0; k < members.size(); ++k) {
            if (whole[k].empty()) {
                run_window(members[k], residues, first, last, working.data(), scratches[k], out);
            } else {
                std::copy_n(whole[k].begin() + first * static_cast<std::ptrdiff_t>(learned_class_count), values, out);
            }
            if (combined) add_member(out, values, k == 0, sums.data());
        }
        if (combined) mean_of_members(sums.data(), values, members.size(), out);
    }
    return result;
}

}  // namespace quilon
