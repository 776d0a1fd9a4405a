// The learned topology model file: the input is the file's text. A text that parses holds
// one network, or as many as its members line counts, each within the reader's bounds and
// with the architecture (either design) its lines give; every tensor holds its architecture's count of
// finite numbers, and laid back out as the file has them they equal a second, plain reading
// of the file. On short sequences (when the networks are small enough to stay fast) the
// forward pass equals the plain loops to the last bit, a network whose weights cannot
// overflow a float gives rows of log-probabilities, and an ensemble's rows are the log of
// its members' mean probability. A text that parses has usable decoder settings, each key
// once, and no more comments than the reader keeps; loaded as the tools load it, the file
// keeps the decoder settings its lines give, and its topology stays inside the sequence.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <set>

#include "harness.h"
#include "learned/learned_model.h"
#include "learned/plain_forward_pass.h"
#include "learned/topology_decoder.h"
#include "learned_model_reference.h"
#include "quilon.h"

namespace {

using namespace quilon;

// The sequences every model runs on: the longer first, so that the shorter one runs in the
// working memory the longer one left behind. Lower case and letters outside the alphabet
// take the X slot.
const std::string_view probe_sequences[] = {"MKTLLVAAWlqX*", "M"};
// Multiply-adds per input beyond which the forward passes are skipped: the plain loops run
// beside the tiled ones, under the sanitizers.
constexpr double forward_budget = 1.5e6;
// Sums below this cannot reach a float's largest value, whatever rounding adds.
constexpr double safe_magnitude = 1e37;

// Compares with ==, so +0 equals -0, and lets a NaN match a NaN: a network whose weights overflow
// may give NaN in both passes, and the two results then still count as the same. The tensors read
// from the file are held to same_bits instead.
bool same_values(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k])))) return false;
    return true;
}

bool all_finite(const std::vector<float>& values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Rows of natural-log probabilities: finite, at most 0, their probabilities adding to 1.
bool log_probability_rows(const std::vector<float>& values) {
    // Reads learned_class_count values from each row start without looking at the end, so the
    // caller has to establish first that the size is a whole number of rows.
    for (std::size_t row = 0; row < values.size(); row += learned_class_count) {
        double total = 0;
        for (std::size_t k = 0; k < learned_class_count; ++k) {
            const float v = values[row + k];
            if (!std::isfinite(v) || v > 0) return false;
            total += std::exp(static_cast<double>(v));
        }
        // The sum is taken in double over values rounded to float, so it misses 1 by a little; the
        // tolerance covers that rounding.
        if (std::abs(total - 1) > 1e-4) return false;
    }
    return true;
}

// Has to run first on each network: check_against_file reads blocks[0] of a recurrent network, and
// file_layout and largest_sum turn the counts checked here into unsigned sizes, where a negative
// one would become huge.
void check_bounds(const learned_model& m) {
    fuzz::require(m.channels >= 1 && m.channels <= most_learned_channels, "channels beyond the bounds");
    // An odd width has one middle tap with equally many taps on either side, 3 on each side for a
    // kernel of 7.
    fuzz::require(m.stem_kernel >= 1 && m.stem_kernel <= widest_learned_kernel && m.stem_kernel % 2 == 1,
                  "a stem kernel that is even or beyond the bounds");
    fuzz::require(std::ssize(m.blocks) <= most_learned_blocks, "more blocks than the bound");
    for (const learned_block& b : m.blocks) {
        fuzz::require(b.kernel >= 1 && b.kernel <= widest_learned_kernel && b.kernel % 2 == 1,
                      "a block kernel that is even or beyond the bounds");
        fuzz::require(b.dilation >= 1 && b.dilation <= widest_learned_dilation, "a dilation beyond the bounds");
    }
    fuzz::require(!m.alphabet.empty() && m.alphabet.size() <= 26, "an alphabet of no or too many letters");
    std::set<char> letters;
    for (char c : m.alphabet)
        fuzz::require(c >= 'A' && c <= 'Z' && letters.insert(c).second, "an alphabet letter not upper-case or twice");
    fuzz::require(std::isfinite(m.terminus_decay) && m.terminus_decay > 0, "a terminus decay not positive");
    // The rest concerns the recurrent design. For the other one the hidden width stays unchecked,
    // and the later checks give it no weight: file_layout then expects empty GRU tensors.
    if (m.design != learned_design::conv_bigru) return;
    fuzz::require(m.hidden >= 1 && m.hidden <= most_learned_channels, "a GRU width beyond the bounds");
    fuzz::require(m.blocks.size() == 1 && m.blocks[0].kind == learned_block_kind::separable && m.blocks[0].dilation == 1,
                  "a recurrent network whose convolutions are not one separable block");
}

// out[o][i] = in[i][o] for a rows x columns matrix held as in[i][o], i < columns.
std::vector<float> transposed(const std::vector<float>& in, std::size_t rows, std::size_t columns) {
    // Needs in to hold exactly rows x columns values, which callers check beforehand. With 2 rows
    // and 3 columns, a b c d e f becomes a c e b d f: the value at o = 1, i = 2 moves from index 2
    // * 2 + 1 = 5 to index 1 * 3 + 2 = 5, and the one at o = 0, i = 1 from 2 to 1.
    std::vector<float> out(in.size());
    for (std::size_t o = 0; o < rows; ++o)
        for (std::size_t i = 0; i < columns; ++i) out[o * columns + i] = in[i * rows + o];
    return out;
}

// The tensors in the file's order and layout (output channel first), from the compute
// layout the reader leaves them in; every size checked against the architecture first.
std::vector<std::pair<std::string, std::vector<float>>> file_layout(const learned_model& m) {
    const auto c = static_cast<std::size_t>(m.channels);
    const std::size_t inputs = m.input_count();
    const auto stem_taps = static_cast<std::size_t>(m.stem_kernel);
    // A wrong size ends the run here, since finding does not return; the index loops below rely on
    // that and do no range checks of their own.
    const auto sized = [](const std::vector<float>& values, std::size_t count, const std::string& name) {
        fuzz::require(values.size() == count, "tensor " + name + " not of its architecture's size");
    };
    std::vector<std::pair<std::string, std::vector<float>>> tensors;
    // The compute layout runs tap, input, output channel, with the channel fastest; the file runs
    // channel, input, tap. With 2 channels, 4 inputs and 3 taps, the weight of channel 1, input 2,
    // tap 1 is at (1 * 4 + 2) * 2 + 1 = 13 in memory and goes to (1 * 4 + 2) * 3 + 1 = 19.
    sized(m.stem_weight, c * inputs * stem_taps, "stem_weight");
    std::vector<float> stem(m.stem_weight.size());
    for (std::size_t o = 0; o < c; ++o)
        for (std::size_t i = 0; i < inputs; ++i)
            for (std::size_t t = 0; t < stem_taps; ++t)
                stem[(o * inputs + i) * stem_taps + t] = m.stem_weight[(t * inputs + i) * c + o];
    tensors.emplace_back("stem_weight", stem);
    sized(m.stem_bias, c, "stem_bias");
    tensors.emplace_back("stem_bias", m.stem_bias);
    const bool recurrent = m.design == learned_design::conv_bigru;
    for (std::size_t k = 0; k < m.blocks.size(); ++k) {
        const learned_block& b = m.blocks[k];
        const std::string name = "block" + std::to_string(k + 1) + "_";
        // The recurrent design has a single block, so its tensors carry no block number in their
        // names. Its depthwise weights hold one value per tap and channel, which makes the change
        // of layout a plain transposition.
        if (recurrent) {
            const auto taps = static_cast<std::size_t>(b.kernel);
            sized(b.dilated_weight, c * taps, "depthwise_weight");
            tensors.emplace_back("depthwise_weight", transposed(b.dilated_weight, c, taps));
            sized(b.dilated_bias, c, "depthwise_bias");
            tensors.emplace_back("depthwise_bias", b.dilated_bias);
            sized(b.pointwise_weight, c * c, "pointwise_weight");
            tensors.emplace_back("pointwise_weight", transposed(b.pointwise_weight, c, c));
            sized(b.pointwise_bias, c, "pointwise_bias");
            tensors.emplace_back("pointwise_bias", b.pointwise_bias);
            continue;
        }
        const auto taps = static_cast<std::size_t>(b.kernel);
        const bool separable = b.kind == learned_block_kind::separable;
        // In a separable block each channel is convolved with itself alone, so there is one input
        // per output channel; a full block mixes all c of them. With in set to 1 or c, the same
        // size and index formulas serve both kinds.
        const std::size_t in = separable ? 1 : c;
        sized(b.dilated_weight, c * in * taps, name + "dilated_weight");
        std::vector<float> dilated(b.dilated_weight.size());
        for (std::size_t o = 0; o < c; ++o)
            for (std::size_t i = 0; i < in; ++i)
                for (std::size_t t = 0; t < taps; ++t)
                    dilated[(o * in + i) * taps + t] = b.dilated_weight[(t * in + i) * c + o];
        tensors.emplace_back(name + "dilated_weight", dilated);
        sized(b.dilated_bias, c, name + "dilated_bias");
        tensors.emplace_back(name + "dilated_bias", b.dilated_bias);
        // A full block has no pointwise stage: both vectors must be empty, and no tensor is added
        // for them, because the tensor count is later compared with the file's.
        if (!separable) {
            sized(b.pointwise_weight, 0, name + "pointwise_weight");
            sized(b.pointwise_bias, 0, name + "pointwise_bias");
            continue;
        }
        sized(b.pointwise_weight, c * c, name + "pointwise_weight");
        std::vector<float> pointwise(c * c);
        for (std::size_t o = 0; o < c; ++o)
            for (std::size_t i = 0; i < c; ++i) pointwise[o * c + i] = b.pointwise_weight[i * c + o];
        tensors.emplace_back(name + "pointwise_weight", pointwise);
        sized(b.pointwise_bias, c, name + "pointwise_bias");
        tensors.emplace_back(name + "pointwise_bias", b.pointwise_bias);
    }
    const auto h = static_cast<std::size_t>(m.hidden);
    // The forward direction comes before the backward one, as the tensors are compared by
    // position. The factor 3 stands for the three sums a GRU forms per hidden unit, for its two
    // gates and its candidate state. Without recurrence the weights must be empty and nothing is
    // added.
    for (auto [direction, gru] : {std::pair{"forward", &m.forward_gru}, std::pair{"backward", &m.backward_gru}}) {
        const std::string name = std::string("gru_") + direction + "_";
        sized(gru->input_weight, recurrent ? 3 * h * c : 0, name + "input_weight");
        sized(gru->hidden_weight, recurrent ? 3 * h * h : 0, name + "hidden_weight");
        if (!recurrent) continue;
        tensors.emplace_back(name + "input_weight", transposed(gru->input_weight, 3 * h, c));
        tensors.emplace_back(name + "hidden_weight", transposed(gru->hidden_weight, 3 * h, h));
        sized(gru->input_bias, 3 * h, name + "input_bias");
        tensors.emplace_back(name + "input_bias", gru->input_bias);
        sized(gru->hidden_bias, 3 * h, name + "hidden_bias");
        tensors.emplace_back(name + "hidden_bias", gru->hidden_bias);
    }
    // The head is held class by class in memory too, so it goes into the list without a change of
    // layout.
    sized(m.head_weight, learned_class_count * m.head_input_count(), "head_weight");
    tensors.emplace_back("head_weight", m.head_weight);
    sized(m.head_bias, learned_class_count, "head_bias");
    tensors.emplace_back("head_bias", m.head_bias);
    return tensors;
}

// Compares bit patterns, which is stricter than same_values: a -0 in the file that came back as +0
// would pass == but fails here. Reading and rearranging a weight must not alter a single bit.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::bit_cast<std::uint32_t>(a[k]) != std::bit_cast<std::uint32_t>(b[k])) return false;
    return true;
}

// Gives -1 unless the line holds exactly one word. The counts it is compared with are at least 0,
// so a line with no word or with several matches none of them.
long whole(const std::vector<std::string>& words) {
    return words.size() == 1 ? std::strtol(words[0].c_str(), nullptr, 10) : -1;
}

// The network m against the plain reading of its lines and tensors.
void check_against_file(const learned_model& m, const fuzz::reference::plain_network& plain) {
    // Returns a copy of the words after the key. A missing key ends the run inside require, so the
    // end iterator is not dereferenced.
    const auto setting = [&plain](const std::string& key) {
        const auto at = plain.settings.find(key);
        fuzz::require(at != plain.settings.end(), "a network read without its " + key + " line");
        return at->second;
    };
    fuzz::require(whole(setting("channels")) == m.channels, "channels other than the file's");
    fuzz::require(whole(setting("stem_kernel")) == m.stem_kernel, "a stem kernel other than the file's");
    fuzz::require(setting("alphabet") == std::vector<std::string>{m.alphabet}, "an alphabet other than the file's");
    const std::vector<std::string> decay = setting("terminus_decay");
    // Exact equality is meant here: both sides are the float converted from the same text, with no
    // arithmetic in between.
    fuzz::require(decay.size() == 1 && std::strtof(decay[0].c_str(), nullptr) == m.terminus_decay,
                  "a terminus decay other than the file's");
    const bool recurrent = m.design == learned_design::conv_bigru;
    fuzz::require(setting("design") == std::vector<std::string>{recurrent ? "conv_bigru" : "dilated_cnn"},
                  "a design other than the file's");
    // A recurrent file gives its one convolution through the hidden and kernel lines and must have
    // no block lines. The other design gives a count and one line per block, and the equal sizes
    // required there make block_lines[k] valid in the loop below.
    if (recurrent) {
        fuzz::require(whole(setting("hidden")) == m.hidden && whole(setting("kernel")) == m.blocks[0].kernel &&
                          plain.block_lines.empty(),
                      "a recurrent architecture other than the file's");
    } else {
        fuzz::require(whole(setting("blocks")) == std::ssize(m.blocks) && plain.block_lines.size() == m.blocks.size(),
                      "blocks other than the file's");
    }
    for (std::size_t k = 0; k < m.blocks.size() && !recurrent; ++k) {
        const learned_block& b = m.blocks[k];
        const std::vector<std::string>& line = plain.block_lines[k];
        const std::string kind = b.kind == learned_block_kind::separable ? "separable" : "full";
        fuzz::require(line.size() == 3 && line[0] == kind && std::strtol(line[1].c_str(), nullptr, 10) == b.kernel &&
                          std::strtol(line[2].c_str(), nullptr, 10) == b.dilation,
                      "block " + std::to_string(k + 1) + " other than the file's");
    }
    // Both lists are in file order, so the k-th tensors are compared by name first and then by
    // content; a tensor in the wrong place shows up as a wrong name. file_layout also checks every
    // size, which largest_sum depends on afterwards.
    const auto tensors = file_layout(m);
    fuzz::require(tensors.size() == plain.tensors.size(), "tensors other than the file's");
    for (std::size_t k = 0; k < tensors.size(); ++k) {
        fuzz::require(tensors[k].first == plain.tensors[k].first, "tensor " + tensors[k].first + " not the file's");
        fuzz::require(all_finite(tensors[k].second), "tensor " + tensors[k].first + " holds a number not finite");
        fuzz::require(same_bits(tensors[k].second, plain.tensors[k].second),
                      "tensor " + tensors[k].first + " other than the file's numbers in the file's layout");
    }
    fuzz::require(multiply_adds_per_residue(m) > 0, "a network of no multiply-adds");
}

// The largest magnitude any sum of the forward pass can reach, from the weights' magnitudes
// and the inputs' (a one-hot letter and two terminus closenesses of at most 1).
double largest_sum(const learned_model& m) {
    // Works by the triangle inequality: each sum is bounded by its bias's magnitude plus each
    // weight's magnitude times the bound of the value it multiplies. h carries the bound of every
    // channel from layer to layer, and largest keeps the highest bound met anywhere. It indexes
    // the weights unchecked, so check_against_file must have passed.
    const auto c = static_cast<std::size_t>(m.channels);
    const std::size_t inputs = m.input_count();
    double largest = 0;
    std::vector<double> h(c);
    for (std::size_t o = 0; o < c; ++o) {
        double bound = std::abs(m.stem_bias[o]);
        for (std::size_t t = 0; t < static_cast<std::size_t>(m.stem_kernel); ++t) {
            const float* tap = m.stem_weight.data() + t * inputs * c;
            double letter = 0;
            // At most one letter input is 1 at a position, so a tap adds its largest letter weight
            // and not the sum of them, while the last two inputs count in full. Letter weights
            // 0.5, -2 and 1 with terminus weights 0.25 and -0.75 add 2 + 0.25 + 0.75 = 3.
            for (std::size_t i = 0; i + 2 < inputs; ++i) letter = std::max<double>(letter, std::abs(tap[i * c + o]));
            bound += letter + std::abs(tap[(inputs - 2) * c + o]) + std::abs(tap[(inputs - 1) * c + o]);
        }
        h[o] = bound;
        largest = std::max(largest, bound);
    }
    // The convolution's bounds go to a separate vector because a full block reads every h[i] for
    // each output; writing into h directly would feed new bounds into the channels still to come.
    std::vector<double> u(c);
    for (const learned_block& b : m.blocks) {
        const auto taps = static_cast<std::size_t>(b.kernel);
        for (std::size_t o = 0; o < c; ++o) {
            double bound = std::abs(b.dilated_bias[o]);
            for (std::size_t t = 0; t < taps; ++t) {
                if (b.kind == learned_block_kind::separable) {
                    bound += std::abs(b.dilated_weight[t * c + o]) * h[o];
                } else {
                    for (std::size_t i = 0; i < c; ++i) bound += std::abs(b.dilated_weight[(t * c + i) * c + o]) * h[i];
                }
            }
            u[o] = bound;
            largest = std::max(largest, bound);
        }
        // The block's result is added to its input, so h grows by the bound and is itself a sum to
        // watch. With u = {0.5, 6}, pointwise weights 1 and -1 and a bias of 0.5, the bound is 0.5
        // + 0.5 + 6 = 7, and an h[0] of 1 becomes 8. A full block has no second stage and takes
        // u[o] as it is.
        for (std::size_t o = 0; o < c; ++o) {
            double bound = u[o];
            if (b.kind == learned_block_kind::separable) {
                bound = std::abs(b.pointwise_bias[o]);
                for (std::size_t i = 0; i < c; ++i) bound += std::abs(b.pointwise_weight[i * c + o]) * u[i];
            }
            h[o] += bound;
            largest = std::max({largest, bound, h[o]});
        }
    }
    if (m.design == learned_design::conv_bigru) {
        // A gate's sum takes the convolutions' outputs and states within (-1, 1).
        const auto hidden = static_cast<std::size_t>(m.hidden);
        for (const learned_gru_direction* gru : {&m.forward_gru, &m.backward_gru}) {
            for (std::size_t o = 0; o < 3 * hidden; ++o) {
                double bound = std::abs(gru->input_bias[o]) + std::abs(gru->hidden_bias[o]);
                for (std::size_t i = 0; i < c; ++i) bound += std::abs(gru->input_weight[i * 3 * hidden + o]) * h[i];
                // The previous state's magnitude is below 1, so the hidden weights enter without a
                // factor.
                for (std::size_t i = 0; i < hidden; ++i) bound += std::abs(gru->hidden_weight[i * 3 * hidden + o]);
                largest = std::max(largest, bound);
            }
        }
        // From here h describes the head's inputs: the states of both directions, each bounded by
        // 1, in place of the convolution channels. The head loop takes its row length from
        // h.size(), so this one line adapts it to the recurrent design.
        h.assign(2 * hidden, 1.0);
    }
    for (std::size_t k = 0; k < learned_class_count; ++k) {
        double bound = std::abs(m.head_bias[k]);
        for (std::size_t i = 0; i < h.size(); ++i) bound += std::abs(m.head_weight[k * h.size() + i]) * h[i];
        largest = std::max(largest, bound);
    }
    return largest;
}

// log((1/K) sum_k exp(lp_k)) of the members' values, in double from the largest.
std::vector<float> mean_probability(const std::vector<std::vector<float>>& members) {
    // Needs at least one member, and all of equal size. Taking out the largest value first makes
    // its term exp(0) = 1, so the total cannot vanish. For -1000 and -1001 a direct exp gives 0
    // twice and a log of minus infinity; here the total is 1 + 0.368, and the result -1000 +
    // log(0.684) = -1000.38.
    std::vector<float> mean(members[0].size());
    for (std::size_t v = 0; v < mean.size(); ++v) {
        double top = members[0][v];
        for (const auto& values : members) top = std::max<double>(top, values[v]);
        double total = 0;
        for (const auto& values : members) total += std::exp(values[v] - top);
        mean[v] = static_cast<float>(top + std::log(total / static_cast<double>(members.size())));
    }
    return mean;
}

// The grammar of learned/topology_decoder.h: a signal peptide at the N-terminus, helices
// whose sides alternate, every segment's length within the settings and a loop between two.
void check_topology(const decoded_topology& topology, std::size_t n, const decoder_settings& settings) {
    // Positions count from 1 and both ends of a helix belong to it, hence the p - 1 when classes
    // is indexed. The size check on classes and the check of h.last against length together keep
    // that index in range.
    const auto length = static_cast<std::int32_t>(n);
    fuzz::require(topology.classes.size() == n, "a topology without one class per residue");
    const std::int32_t signal = topology.signal_peptide_end;
    fuzz::require(signal == 0 || (signal >= settings.signal_min_length && signal <= settings.signal_max_length &&
                                  signal <= length),
                  "a signal peptide of a length the settings do not allow");
    // after is the last residue of the preceding signal peptide or helix, 0 when there is none.
    // What follows a signal peptide lies outside, so the first helix behind one must lead inside;
    // without one, the first helix may run either way.
    std::int32_t after = signal;
    crossing next = crossing::outside_to_inside;
    for (const decoded_helix& h : topology.helices) {
        fuzz::require(h.first > after && h.last <= length, "a helix out of order or beyond the sequence");
        // The loop is what lies strictly between two segments: with a signal peptide ending at 20
        // and a helix starting at 25 it is residues 21 to 24, so 25 - 20 - 1 = 4. The stretch
        // before a first helix without a signal peptide has no minimum.
        fuzz::require(after == 0 || h.first - after - 1 >= settings.loop_min_length, "a loop shorter than the settings allow");
        fuzz::require(h.last - h.first + 1 >= settings.helix_min_length && h.last - h.first + 1 <= settings.helix_max_length,
                      "a helix of a length the settings do not allow");
        fuzz::require(after == 0 || h.orientation == next, "helices whose sides do not alternate");
        const residue_class helix_class = h.orientation == crossing::inside_to_outside
                                              ? residue_class::helix_inside_to_outside
                                              : residue_class::helix_outside_to_inside;
        for (std::int32_t p = h.first; p <= h.last; ++p)
            fuzz::require(topology.classes[static_cast<std::size_t>(p - 1)] == helix_class,
                          "a helix whose residues are not of its class");
        next = h.orientation == crossing::inside_to_outside ? crossing::outside_to_inside : crossing::inside_to_outside;
        after = h.last;
    }
}

// The model loaded from a file as the tools load it: the decoder settings its lines give (the
// reader refuses a file whose settings are not usable), the same networks, and the
// prediction's log-probabilities those of the parsed networks.
void check_load(std::string_view text, const learned_model_file& parsed, bool run_forward,
                const std::vector<std::vector<float>>& expected) {
    // Rebuilds the settings from the defaults by applying the section's lines in order, and keeps
    // the first problem found. Once all lines are applied, the settings are checked again as a
    // whole.
    decoder_settings settings;
    std::string problem;
    for (const auto& [name, value] : parsed.decoder_section)
        if (problem.empty()) problem = set_decoder_setting(settings, name, value);
    if (problem.empty()) problem = decoder_settings_problem(settings);
    fuzz::require(problem.empty(), "a file read with decoder settings that are not usable: " + problem);
    std::set<std::string> keys;
    for (const auto& entry : parsed.decoder_section)
        fuzz::require(keys.insert(entry.first).second, "a file read with a decoder key twice: " + entry.first);
    // The loader takes a path, so the text goes to the scratch directory, and the path is built by
    // work_path because the fuzzer does not make that directory its current one.
    fuzz::write_work_file("model.txt", text);
    const std::string path = fuzz::work_path("model.txt");
    const learned_model_load load = load_learned_model(path);
    fuzz::require(load.error.empty(), "a model that parses is refused: " + load.error);
    fuzz::require(load.model.decoder == settings, "decoder settings other than the file's");
    fuzz::require(load.model.members != nullptr && load.model.members->size() == parsed.members.size(),
                  "a loaded model of other networks");
    fuzz::require(load.model.multiply_adds_per_residue == multiply_adds_per_residue(parsed.members),
                  "a loaded model's multiply-adds other than its networks'");
    // expected is empty when the forward passes were skipped, so going on would index past its end
    // as well as run networks too large for the budget.
    if (!run_forward) return;
    // One workspace serves both sequences, the longer first, so values left over from it would
    // show up in the shorter one's prediction.
    learned_workspace workspace;
    for (std::size_t s = 0; s < std::size(probe_sequences); ++s) {
        const learned_prediction predicted = predict_learned(load.model, probe_sequences[s], true, workspace);
        fuzz::require(same_values(predicted.log_probabilities, expected[s]),
                      "the prediction's log-probabilities other than the networks'");
        check_topology(predicted.topology, probe_sequences[s].size(), settings);
    }
}

}  // namespace

// A refused text has its error message checked and ends there. An accepted one is read a second
// time by the plain reader, and every network is checked against that reading before any forward
// pass runs. The results of those passes are handed to check_load, which expects the same numbers
// from the loaded file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fuzz::in_process_stage stage;
    const learned_model_read read = parse_learned_model(text);
    if (!read.error.empty()) {
        // A network that could overflow is refused once it is read whole, at no one line.
        const bool overflowing = read.error.ends_with("the weights are so large that the network's numbers could overflow");
        fuzz::require(read.error.starts_with("line ") || overflowing, "an error that names no line: " + read.error);
        // The file's text is quoted in short (text_excerpt), however long its lines.
        fuzz::require(read.error.size() <= 200, "an error of more than a short line: " + read.error.substr(0, 200));
        fuzz::require(read.file.members.empty(), "a refused file holds networks");
        return 0;
    }
    const std::vector<learned_model>& members = read.file.members;
    const fuzz::reference::plain_file plain = fuzz::reference::plain_reading(text);
    fuzz::require(!members.empty() && std::ssize(members) <= most_learned_members, "a count of networks beyond the bounds");
    fuzz::require(members.size() == plain.networks.size(), "networks other than the file's");
    // Without a members line the file must hold one network. With one, the count must match and
    // exceed 1, so a file that announces a single member has to be refused by the parser.
    fuzz::require(plain.members_count.empty() ? members.size() == 1
                                              : std::strtol(plain.members_count.c_str(), nullptr, 10) ==
                                                    std::ssize(members) && members.size() > 1,
                  "networks other than the members line counts");
    fuzz::require(read.file.decoder_section == plain.decoder, "decoder lines other than the file's");
    std::size_t comment_bytes = 0;
    for (const std::string& comment : read.file.comments) comment_bytes += comment.size();
    fuzz::require(read.file.comments.size() <= most_kept_comment_lines && comment_bytes <= most_kept_comment_bytes,
                  "more comments kept than the bounds");
    std::int64_t cost = 0;
    bool bounded = true;
    // The order matters: check_bounds establishes the ranges, check_against_file the tensor sizes,
    // and largest_sum relies on both. One network that might overflow clears bounded for the whole
    // file, since its values enter the ensemble's mean.
    for (std::size_t k = 0; k < members.size(); ++k) {
        check_bounds(members[k]);
        check_against_file(members[k], plain.networks[k]);
        cost += multiply_adds_per_residue(members[k]);
        bounded = bounded && largest_sum(members[k]) < safe_magnitude;
    }
    fuzz::require(multiply_adds_per_residue(members) == cost, "an ensemble's multiply-adds other than its members' sum");

    // The probes have 13 + 1 = 14 residues, so the passes run up to a cost of 107142 multiply-adds
    // per residue: 107142 * 14 = 1499988 is within the budget, 107143 * 14 = 1500002 is not. The
    // product is formed in double, where a large cost cannot overflow an integer.
    std::size_t residues = 0;
    for (std::string_view s : probe_sequences) residues += s.size();
    const bool run_forward = static_cast<double>(cost) * static_cast<double>(residues) <= forward_budget;
    std::vector<std::vector<float>> expected;
    if (run_forward) {
        // Shared by all members and both sequences on purpose: a pass that read what an earlier
        // one left here would differ from the reference, which is not given this memory.
        std::vector<float> working;
        std::vector<double> sums;
        for (std::string_view sequence : probe_sequences) {
            std::vector<std::vector<float>> each;
            for (const learned_model& m : members) {
                each.push_back(residue_log_probabilities(m, sequence, working));
                fuzz::require(each.back().size() == sequence.size() * learned_class_count,
                              "not five values per residue");
                // The recurrent design is held to the trainer's numbers by the tests' fixture;
                // here it must give the same numbers again.
                fuzz::require(same_values(each.back(), m.design == learned_design::conv_bigru
                                                           ? residue_log_probabilities(m, sequence)
                                                           : reference::plain_forward_pass(m, sequence)),
                              "the forward pass differs from the plain loops");
                // Networks that might overflow are exempt, as infinities or NaN are legitimate
                // results for them; they still have to match the reference above.
                if (bounded) fuzz::require(log_probability_rows(each.back()), "a network's rows not log-probabilities");
            }
            std::vector<float> combined = ensemble_log_probabilities(members, sequence, working, sums);
            if (members.size() == 1) {
                // With one member there is nothing to average, so the values must come through
                // unchanged, with no tolerance for a detour through exp and log.
                fuzz::require(same_values(combined, each[0]), "a single network's values changed by the ensemble pass");
            } else if (bounded) {
                const std::vector<float> mean = mean_probability(each);
                fuzz::require(combined.size() == mean.size(), "an ensemble not of five values per residue");
                // The two means may round differently, so the tolerance is relative for magnitudes
                // above 1 and absolute below: a value of -20 may be off by 2e-4, one of -0.3 by
                // 1e-5. A NaN would fail this comparison, which is why the branch requires
                // bounded.
                for (std::size_t v = 0; v < mean.size(); ++v)
                    fuzz::require(std::abs(combined[v] - mean[v]) <= 1e-5f * std::max(1.0f, std::abs(mean[v])),
                                  "an ensemble's values not the log of its members' mean probability");
                fuzz::require(log_probability_rows(combined), "an ensemble's rows not log-probabilities");
            }
            // Added in the order of probe_sequences, because check_load looks the rows up by the
            // sequence's index.
            expected.push_back(std::move(combined));
        }
    }
    // Runs even when the forward passes were skipped, so the settings, the number of networks and
    // the cost are still checked for large models.
    check_load(text, read.file, run_forward, expected);
    return 0;
}
