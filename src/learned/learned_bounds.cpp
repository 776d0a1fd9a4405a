// A bound on every number the forward pass makes, from the weights alone: the inputs lie
// in [0, 1] (one letter of a position's row is 1; the terminus closeness is at most 1), so
// each channel's value is at most its bias plus the weights' magnitudes times the bounds of
// what they multiply. A network whose bound stays far below the float range cannot
// overflow, whatever the sequence.
#include <algorithm>
#include <cmath>

#include "learned/learned_model.h"

namespace quilon {
namespace {

std::vector<double> stem_bounds(const learned_model& m) {
    const auto c = static_cast<std::size_t>(m.channels);
    const std::size_t inputs = m.input_count();
    const std::size_t letters = inputs - 2;  // the alphabet and X, then the two termini
    std::vector<double> bound(c);
    for (std::size_t o = 0; o < c; ++o) bound[o] = std::fabs(m.stem_bias[o]);
    for (std::size_t t = 0; t < static_cast<std::size_t>(m.stem_kernel); ++t) {
        for (std::size_t o = 0; o < c; ++o) {
            const auto weight = [&](std::size_t input) { return std::fabs(double(m.stem_weight[(t * inputs + input) * c + o])); };
            double letter = 0;
            for (std::size_t i = 0; i < letters; ++i) letter = std::max(letter, weight(i));
            bound[o] += letter + weight(letters) + weight(letters + 1);
        }
    }
    return bound;
}

// in + relu(f(in)) is at most in + |f(in)|.
void add_block_bounds(const learned_block& b, std::vector<double>& bound) {
    const std::size_t c = bound.size();
    const auto taps = static_cast<std::size_t>(b.kernel);
    std::vector<double> dilated(c);
    for (std::size_t o = 0; o < c; ++o) dilated[o] = std::fabs(b.dilated_bias[o]);
    for (std::size_t t = 0; t < taps; ++t) {
        for (std::size_t o = 0; o < c; ++o) {
            if (b.kind == learned_block_kind::separable) {
                dilated[o] += std::fabs(double(b.dilated_weight[t * c + o])) * bound[o];
                continue;
            }
            for (std::size_t i = 0; i < c; ++i) dilated[o] += std::fabs(double(b.dilated_weight[(t * c + i) * c + o])) * bound[i];
        }
    }
    if (b.kind == learned_block_kind::separable) {
        std::vector<double> pointwise(c);
        for (std::size_t o = 0; o < c; ++o) {
            pointwise[o] = std::fabs(b.pointwise_bias[o]);
            for (std::size_t i = 0; i < c; ++i) pointwise[o] += std::fabs(double(b.pointwise_weight[i * c + o])) * dilated[i];
        }
        dilated = std::move(pointwise);
    }
    for (std::size_t o = 0; o < c; ++o) bound[o] += dilated[o];
}

// The largest sum a gate takes before its sigmoid or tanh: from the inputs (bounded by
// `input`) and from the states (within (-1, 1)).
double gru_bound(const learned_gru_direction& g, const std::vector<double>& input) {
    const std::size_t gates = g.input_bias.size();
    const std::size_t hidden = gates / 3;
    double largest = 0;
    for (std::size_t o = 0; o < gates; ++o) {
        double from_input = std::fabs(g.input_bias[o]);
        for (std::size_t i = 0; i < input.size(); ++i) from_input += std::fabs(double(g.input_weight[i * gates + o])) * input[i];
        double from_state = std::fabs(g.hidden_bias[o]);
        for (std::size_t i = 0; i < hidden; ++i) from_state += std::fabs(double(g.hidden_weight[i * gates + o]));
        largest = std::max(largest, from_input + from_state);
    }
    return largest;
}

}  // namespace

double largest_activation_bound(const learned_model& m) {
    std::vector<double> bound = stem_bounds(m);
    double largest = *std::max_element(bound.begin(), bound.end());
    for (const learned_block& b : m.blocks) {
        add_block_bounds(b, bound);
        largest = std::max(largest, *std::max_element(bound.begin(), bound.end()));
    }
    if (m.design == learned_design::conv_bigru) {
        largest = std::max(largest, gru_bound(m.forward_gru, bound));
        largest = std::max(largest, gru_bound(m.backward_gru, bound));
        bound.assign(m.head_input_count(), 1.0);  // a GRU's states lie within (-1, 1)
    }
    const std::size_t c = bound.size();
    for (std::size_t k = 0; k < learned_class_count; ++k) {
        double logit = std::fabs(m.head_bias[k]);
        for (std::size_t i = 0; i < c; ++i) logit += std::fabs(double(m.head_weight[k * c + i])) * bound[i];
        largest = std::max(largest, logit);
    }
    return largest;
}

}  // namespace quilon
