// The learned topology model: a residual dilated convolutional network that gives every
// residue of a sequence five log-probabilities, in this class order:
//   0 signal peptide, 1 inside loop, 2 outside loop,
//   3 helix crossing inside to outside, 4 helix crossing outside to inside
// (natural logarithms of a softmax; residue_class in topology_decoder.h names them).
//
// Inputs per residue: one-hot over the model's alphabet plus one slot for every other
// letter (X), then exp(-i / terminus_decay) and exp(-(n - 1 - i) / terminus_decay), the
// closeness to either terminus (i the 0-based position, n the length). Letters are read
// without regard to case.
//
// Layers of the dilated_cnn design: a stem convolution over the inputs, relu; then
// residual blocks, each either
//   separable: h += relu(pointwise(relu(depthwise_dilated(h))))
//   full:      h += relu(dilated(h))
// and a pointwise head with log-softmax. Every convolution is "same" padded with zeros:
// positions beyond the sequence are zero at every layer.
//
// The conv_bigru design has the same stem and one separable block (dilation 1), then a
// bidirectional GRU layer (one GRU run from the N-terminus, one from the C-terminus, each
// starting from zeros) and a head over the two directions' states side by side, forward
// first. The GRU is PyTorch's: r = sigmoid(W_ir x + b_ir + W_hr h + b_hr), z likewise,
// n = tanh(W_in x + b_in + r * (W_hn h + b_hn)), h' = (1 - z) * n + z * h.
//
// A file holds one such network, or an ensemble of 2 to most_learned_members of them (each
// with an architecture of its own), whose log-probabilities are combined per residue and
// class as the log of the members' mean probability, log((1/K) * sum_k exp(lp_k)).
//
// The file is text (its layout: training/README.md). The reader checks every count and
// number before use and returns the networks or what is wrong with the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quilon.h"

namespace quilon {

inline constexpr std::size_t learned_class_count = 5;
inline constexpr std::string_view learned_class_names = "S inside outside helix_io helix_oi";
inline constexpr std::string_view learned_model_magic = "quilon-learned-model 1";

// Bounds the reader holds a model to.
inline constexpr std::int32_t most_learned_channels = 512;
inline constexpr std::int32_t widest_learned_kernel = 63;
inline constexpr std::int32_t widest_learned_dilation = 1024;
inline constexpr std::int32_t most_learned_blocks = 64;
// A larger file is refused unread (the shipped ensemble is under 2 MB).
inline constexpr std::size_t most_learned_model_file_bytes = std::size_t{256} << 20;
inline constexpr std::int32_t most_learned_members = 16;
// Of the '#' comment lines, the first most_kept_comment_lines are kept, and of their text
// most_kept_comment_bytes in all (the line that reaches the bound is cut there); a file's
// comments are notes for a reader, and the rest cost memory only.
inline constexpr std::size_t most_kept_comment_lines = 100;
inline constexpr std::size_t most_kept_comment_bytes = std::size_t{64} << 10;

enum class learned_block_kind { separable, full };

struct learned_block {
    learned_block_kind kind = learned_block_kind::separable;
    std::int32_t kernel = 1;    // odd
    std::int32_t dilation = 1;
    // The weights are held with the output channel innermost (the file has it outermost):
    // separable: [tap][channel]; full: [tap][input channel][output channel].
    std::vector<float> dilated_weight;
    std::vector<float> dilated_bias;      // channels
    std::vector<float> pointwise_weight;  // separable only: [input channel][output channel]
    std::vector<float> pointwise_bias;    // separable only: channels
};

enum class learned_design { dilated_cnn, conv_bigru };

// One direction of a conv_bigru network's GRU, the gate rows in the order reset, update,
// new, held with the gate row innermost (the file has it outermost).
struct learned_gru_direction {
    std::vector<float> input_weight;   // [channel][3 * hidden]
    std::vector<float> hidden_weight;  // [hidden][3 * hidden]
    std::vector<float> input_bias;     // 3 * hidden
    std::vector<float> hidden_bias;    // 3 * hidden
};

struct learned_model {
    learned_design design = learned_design::dilated_cnn;
    std::string alphabet;  // upper-case letters, distinct; the X slot follows them
    float terminus_decay = 1;
    std::int32_t channels = 1;
    std::int32_t stem_kernel = 1;  // odd
    std::vector<float> stem_weight;  // [tap][input][channel]
    std::vector<float> stem_bias;    // channels
    std::vector<learned_block> blocks;  // conv_bigru: its one separable block
    std::int32_t hidden = 0;            // conv_bigru: the GRU's width in each direction
    learned_gru_direction forward_gru;  // conv_bigru: from the N-terminus
    learned_gru_direction backward_gru;  // conv_bigru: from the C-terminus
    std::vector<float> head_weight;     // [class][head input]
    std::vector<float> head_bias;       // learned_class_count

    std::size_t input_count() const { return alphabet.size() + 3; }
    // The channels, or for conv_bigru the two directions' states.
    std::size_t head_input_count() const {
        return design == learned_design::conv_bigru ? 2 * static_cast<std::size_t>(hidden)
                                                    : static_cast<std::size_t>(channels);
    }
};

// What a model file holds: one network, or the members of an ensemble in file order; the
// decoder section and the comments once for the whole file.
struct learned_model_file {
    std::vector<learned_model> members;
    // The decoder section as written: name and value text, in file order, each name known
    // and once, the settings they give usable (the reader checks them with
    // set_decoder_setting and decoder_settings_problem).
    std::vector<std::pair<std::string, std::string>> decoder_section;
    decoder_settings decoder;  // what the decoder section sets, checked as the reader reads it
    std::vector<std::string> comments;  // the first '#' lines, without the '#' (bounds above)
};

struct learned_model_read {
    learned_model_file file;
    std::string error;  // empty on success
};

// Reads a model file's text; the error names the line (and the member of an ensemble) and
// quotes at most a short prefix (text_excerpt) of the file's text.
learned_model_read parse_learned_model(std::string_view text);
// Reads a model file; the error starts with the path. It is learned_model_file_bytes (in
// quilon.h), then read_learned_model_bytes over them.
learned_model_read read_learned_model(const std::string& path);
// parse_learned_model over a model file's bytes; the error starts with the path.
learned_model_read read_learned_model_bytes(std::string_view text, const std::string& path);

// Positions on either side of a residue that its convolutions reach (a dilated_cnn's
// outputs depend on no others; a conv_bigru's GRU reaches the whole sequence).
std::int32_t receptive_half_width(const learned_model& model);
// Multiply-adds per residue of the forward pass (the stem counted as the table look-up it
// is: one letter row and the two terminus rows per tap).
std::int64_t multiply_adds_per_residue(const learned_model& model);
// An ensemble's: the sum over its members, which run one after another.
std::int64_t multiply_adds_per_residue(std::span<const learned_model> members);

// A bound on the magnitude of every value the forward pass makes, for any sequence (the
// network in its compute layout). A model whose bound reaches most_learned_activation is
// refused: its numbers could overflow into infinities and not-a-numbers.
double largest_activation_bound(const learned_model& model);
inline constexpr double most_learned_activation = 1e30;

// Residues handled per window: the convolutions run window by window, each with
// receptive_half_width residues of context on either side, so the working memory stays
// bounded however long the sequence is (two float buffers of channels *
// (learned_window_residues + 2 * receptive_half_width), beside the result) and the result
// equals that of one run over the whole sequence. A conv_bigru network runs window by
// window too: the forward GRU over the windows in order, keeping its state at each
// window's start, then from the last window back, the forward GRU over the window again
// from its kept state and the backward GRU (the convolutions' output and both directions'
// states of one window, channels + 2 * hidden floats per residue of it, and hidden floats
// per window for the kept states).
inline constexpr std::size_t learned_window_residues = 4096;

// n x learned_class_count log-probabilities, row after row. Thread-safe: the model is
// only read.
std::vector<float> residue_log_probabilities(const learned_model& model, std::string_view residues);
// The same with the activations in `working`, which grows to what the window needs and
// is kept for the next call.
std::vector<float> residue_log_probabilities(const learned_model& model, std::string_view residues,
                                             std::vector<float>& working);

// The ensemble's n x learned_class_count log-probabilities: per residue and class
// log((1/K) * sum_k exp(lp_k)) over the K members, in double, the members folded in turn
// into the largest lp_k so far and the sum of exp(lp_k - largest), so that no term
// underflows; one member's are its own, unchanged. The members run in turn within each
// window, in the same activation buffers (`working`, sized for the widest member), and
// `sums` holds the running sums of one window (two doubles per value), so the memory stays
// bounded as for one network. Thread-safe and deterministic: the same order every time.
std::vector<float> ensemble_log_probabilities(std::span<const learned_model> members, std::string_view residues,
                                              std::vector<float>& working, std::vector<double>& sums);

}  // namespace quilon
