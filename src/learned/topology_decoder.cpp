#include "learned/topology_decoder.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "text/text_excerpt.h"

namespace quilon {
namespace {

constexpr double unreachable = -std::numeric_limits<double>::infinity();

// The decoder's states in one row, in the order that also breaks ties among the final
// states: the two loops free to take a helix, the loops still short of loop_min_length
// (k residues behind a segment, k = 1 .. loop_min_length - 1), then the helices and the
// signal peptide by their length so far (d = 1 .. longest).
struct state_layout {
    std::int32_t waits = 0;  // loop_min_length - 1
    std::int32_t helix_max = 0;
    std::int32_t signal_max = 0;

    static constexpr std::int32_t in_free = 0;
    static constexpr std::int32_t out_free = 1;
    std::int32_t in_wait(std::int32_t k) const { return 2 + k - 1; }
    std::int32_t out_wait(std::int32_t k) const { return 2 + waits + k - 1; }
    std::int32_t io(std::int32_t d) const { return 2 + 2 * waits + d - 1; }
    std::int32_t oi(std::int32_t d) const { return 2 + 2 * waits + helix_max + d - 1; }
    std::int32_t sp(std::int32_t d) const { return 2 + 2 * waits + 2 * helix_max + d - 1; }
    std::int32_t size() const { return 2 + 2 * waits + 2 * helix_max + signal_max; }
};

// What one residue's step chose, for the way back: the length of the best helix or signal
// peptide ending just before it, whether the signal peptide beat the helix into the outside
// loop, and whether each free loop was entered rather than continued.
struct step_choice {
    std::uint16_t io_length = 0;
    std::uint16_t oi_length = 0;
    std::uint16_t sp_length = 0;
    bool signal_into_outside = false;
    bool inside_entered = false;
    bool outside_entered = false;
};

double emission(std::span<const float> log_probabilities, std::size_t residue, residue_class c) {
    const double value = log_probabilities[residue * residue_class_count + static_cast<std::size_t>(c)];
    return std::isfinite(value) && value >= least_log_probability ? value : least_log_probability;
}

// The best of row[state(first)] .. row[state(last)]; the shortest length wins ties.
template <typename State>
std::pair<double, std::uint16_t> best_end(const double* row, State state, std::int32_t first, std::int32_t last) {
    double best = row[state(first)];
    std::int32_t length = first;
    for (std::int32_t d = first + 1; d <= last; ++d) {
        const double value = row[state(d)];
        if (value > best) {
            best = value;
            length = d;
        }
    }
    return {best, static_cast<std::uint16_t>(length)};
}

residue_class class_of_state(const state_layout& layout, std::int32_t state) {
    if (state == state_layout::in_free) return residue_class::inside;
    if (state == state_layout::out_free) return residue_class::outside;
    if (state < layout.out_wait(1)) return residue_class::inside;
    if (state < layout.io(1)) return residue_class::outside;
    if (state < layout.oi(1)) return residue_class::helix_inside_to_outside;
    if (state < layout.sp(1)) return residue_class::helix_outside_to_inside;
    return residue_class::signal_peptide;
}

std::vector<residue_class> state_classes(const state_layout& layout) {
    std::vector<residue_class> classes(static_cast<std::size_t>(layout.size()));
    for (std::int32_t s = 0; s < layout.size(); ++s) classes[static_cast<std::size_t>(s)] = class_of_state(layout, s);
    return classes;
}

// The row of the first residue: a free loop of either side, or the first residue of a
// helix or of the signal peptide.
std::vector<double> first_row(const state_layout& layout, const decoder_settings& settings) {
    std::vector<double> row(static_cast<std::size_t>(layout.size()), unreachable);
    row[state_layout::in_free] = 0.0;
    row[state_layout::out_free] = 0.0;
    row[static_cast<std::size_t>(layout.io(1))] = 0.0 - settings.helix_penalty;
    row[static_cast<std::size_t>(layout.oi(1))] = 0.0 - settings.helix_penalty;
    row[static_cast<std::size_t>(layout.sp(1))] = 0.0 - settings.signal_penalty;
    return row;
}

// The five log-probabilities of one residue, as the decoder counts them.
using residue_emissions = std::array<double, residue_class_count>;

residue_emissions emissions_of(std::span<const float> log_probabilities, std::size_t residue) {
    residue_emissions e;
    for (std::size_t c = 0; c < residue_class_count; ++c)
        e[c] = emission(log_probabilities, residue, static_cast<residue_class>(c));
    return e;
}

// Adds the residue's emissions: the states of a class lie side by side, so each range
// takes one value.
void add_emissions(const state_layout& layout, std::vector<double>& row, const residue_emissions& e) {
    const auto add = [&row](std::int32_t first, std::int32_t end, double value) {
        for (auto s = static_cast<std::size_t>(first); s < static_cast<std::size_t>(end); ++s) row[s] = row[s] + value;
    };
    const auto of = [&e](residue_class c) { return e[static_cast<std::size_t>(c)]; };
    add(state_layout::in_free, state_layout::in_free + 1, of(residue_class::inside));
    add(state_layout::out_free, state_layout::out_free + 1, of(residue_class::outside));
    add(layout.in_wait(1), layout.out_wait(1), of(residue_class::inside));
    add(layout.out_wait(1), layout.io(1), of(residue_class::outside));
    add(layout.io(1), layout.oi(1), of(residue_class::helix_inside_to_outside));
    add(layout.oi(1), layout.sp(1), of(residue_class::helix_outside_to_inside));
    add(layout.sp(1), layout.size(), of(residue_class::signal_peptide));
}

// next[k] = prev[k] + e for k < count: the states that go one residue further into a
// segment or a wait take the previous state's score and the residue's emission.
void shifted_sums(double* __restrict next, const double* __restrict prev, std::int32_t count, double e) {
    for (std::int32_t k = 0; k < count; ++k) next[k] = prev[k] + e;
}

// The row of the next residue from the row of the previous one: the best transition into
// every state, then the residue's emission added, in one pass (the same sums as taking
// the transitions first). The signal peptide's states, reachable only from the first
// residue, are left alone once `signal_open` is false: both rows then hold them unreachable.
step_choice next_row(const state_layout& layout, const decoder_settings& settings, const double* __restrict prev,
                     double* __restrict next, const residue_emissions& e, bool signal_open) {
    const auto at = [prev](std::int32_t s) { return prev[s]; };
    const auto of = [&e](residue_class c) { return e[static_cast<std::size_t>(c)]; };
    step_choice choice;
    const auto [io_end, io_length] = best_end(prev, [&](std::int32_t d) { return layout.io(d); },
                                              settings.helix_min_length, layout.helix_max);
    const auto [oi_end, oi_length] = best_end(prev, [&](std::int32_t d) { return layout.oi(d); },
                                              settings.helix_min_length, layout.helix_max);
    std::pair<double, std::uint16_t> sp{unreachable, static_cast<std::uint16_t>(settings.signal_min_length)};
    if (signal_open) {
        sp = best_end(prev, [&](std::int32_t d) { return layout.sp(d); }, settings.signal_min_length,
                      layout.signal_max);
    }
    const auto [sp_end, sp_length] = sp;
    choice.io_length = io_length;
    choice.oi_length = oi_length;
    choice.sp_length = sp_length;
    choice.signal_into_outside = sp_end > io_end;
    const double into_outside = choice.signal_into_outside ? sp_end : io_end;
    const double into_inside = oi_end;
    const double inside = of(residue_class::inside);
    const double outside = of(residue_class::outside);

    // A loop that has reached loop_min_length may take a helix: it is entered from the
    // last waiting state, or straight from a segment's end when no wait is needed.
    const double inside_arrival = layout.waits > 0 ? at(layout.in_wait(layout.waits)) : into_inside;
    const double outside_arrival = layout.waits > 0 ? at(layout.out_wait(layout.waits)) : into_outside;
    choice.inside_entered = inside_arrival > at(state_layout::in_free);
    choice.outside_entered = outside_arrival > at(state_layout::out_free);
    next[state_layout::in_free] = (choice.inside_entered ? inside_arrival : at(state_layout::in_free)) + inside;
    next[state_layout::out_free] = (choice.outside_entered ? outside_arrival : at(state_layout::out_free)) + outside;
    if (layout.waits > 0) {
        next[layout.in_wait(1)] = into_inside + inside;
        next[layout.out_wait(1)] = into_outside + outside;
        shifted_sums(next + layout.in_wait(2), prev + layout.in_wait(1), layout.waits - 1, inside);
        shifted_sums(next + layout.out_wait(2), prev + layout.out_wait(1), layout.waits - 1, outside);
    }
    const double io = of(residue_class::helix_inside_to_outside);
    const double oi = of(residue_class::helix_outside_to_inside);
    next[layout.io(1)] = (at(state_layout::in_free) - settings.helix_penalty) + io;
    next[layout.oi(1)] = (at(state_layout::out_free) - settings.helix_penalty) + oi;
    shifted_sums(next + layout.io(2), prev + layout.io(1), layout.helix_max - 1, io);
    shifted_sums(next + layout.oi(2), prev + layout.oi(1), layout.helix_max - 1, oi);
    if (signal_open) {
        const double signal = of(residue_class::signal_peptide);
        next[layout.sp(1)] = unreachable + signal;
        shifted_sums(next + layout.sp(2), prev + layout.sp(1), layout.signal_max - 1, signal);
    }
    return choice;
}

bool may_end(const state_layout& layout, const decoder_settings& settings, std::int32_t state) {
    if (state < layout.io(1)) return true;
    if (state < layout.oi(1)) return state >= layout.io(settings.helix_min_length);
    if (state < layout.sp(1)) return state >= layout.oi(settings.helix_min_length);
    return state >= layout.sp(settings.signal_min_length);
}

// The state of the previous residue on the best path into `state` at a residue whose step
// chose `choice`.
std::int32_t previous_state(const state_layout& layout, std::int32_t state, const step_choice& choice) {
    const std::int32_t into_inside = layout.oi(choice.oi_length);
    const std::int32_t into_outside =
        choice.signal_into_outside ? layout.sp(choice.sp_length) : layout.io(choice.io_length);
    if (state == state_layout::in_free) {
        if (!choice.inside_entered) return state;
        return layout.waits > 0 ? layout.in_wait(layout.waits) : into_inside;
    }
    if (state == state_layout::out_free) {
        if (!choice.outside_entered) return state;
        return layout.waits > 0 ? layout.out_wait(layout.waits) : into_outside;
    }
    if (state < layout.io(1)) {  // a loop still short of loop_min_length
        if (state == layout.in_wait(1)) return into_inside;
        if (state == layout.out_wait(1)) return into_outside;
        return state - 1;
    }
    if (state == layout.io(1)) return state_layout::in_free;
    if (state == layout.oi(1)) return state_layout::out_free;
    return state - 1;  // one residue further into a helix or the signal peptide
}

std::vector<decoded_helix> helices_of(const std::vector<residue_class>& classes,
                                      std::span<const float> log_probabilities) {
    std::vector<decoded_helix> helices;
    for (std::size_t i = 0; i < classes.size();) {
        const residue_class c = classes[i];
        if (c != residue_class::helix_inside_to_outside && c != residue_class::helix_outside_to_inside) {
            ++i;
            continue;
        }
        std::size_t end = i;
        double sum = 0;
        for (; end < classes.size() && classes[end] == c; ++end) {
            sum += std::exp(emission(log_probabilities, end, residue_class::helix_inside_to_outside)) +
                   std::exp(emission(log_probabilities, end, residue_class::helix_outside_to_inside));
        }
        helices.push_back({static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(end),
                           c == residue_class::helix_inside_to_outside ? crossing::inside_to_outside
                                                                       : crossing::outside_to_inside,
                           sum / static_cast<double>(end - i)});
        i = end;
    }
    return helices;
}

std::string length_problem(std::string_view name, std::int32_t value, std::int32_t most) {
    if (value >= 1 && value <= most) return {};
    return std::string(name) + " must lie between 1 and " + std::to_string(most) + ", not " + std::to_string(value);
}

std::string penalty_problem(std::string_view name, double value) {
    if (!std::isfinite(value)) return std::string(name) + " is not a finite number";
    if (std::abs(value) <= largest_decoder_penalty) return {};
    // %g, as training/decode.py writes it.
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 6).ptr;
    const auto most = std::to_string(static_cast<std::int64_t>(largest_decoder_penalty));
    return std::string(name) + " must lie between -" + most + " and " + most + ", not " +
           std::string(text.data(), written);
}

}  // namespace

std::string decoder_settings_problem(const decoder_settings& s) {
    for (const auto& problem : {length_problem("helix_min_length", s.helix_min_length, longest_decoded_segment),
                                length_problem("helix_max_length", s.helix_max_length, longest_decoded_segment),
                                length_problem("signal_min_length", s.signal_min_length, longest_decoded_segment),
                                length_problem("signal_max_length", s.signal_max_length, longest_decoded_segment),
                                length_problem("loop_min_length", s.loop_min_length, longest_minimal_loop)}) {
        if (!problem.empty()) return problem;
    }
    if (s.helix_min_length > s.helix_max_length) return "helix_min_length is above helix_max_length";
    if (s.signal_min_length > s.signal_max_length) return "signal_min_length is above signal_max_length";
    if (auto problem = penalty_problem("helix_penalty", s.helix_penalty); !problem.empty()) return problem;
    return penalty_problem("signal_penalty", s.signal_penalty);
}

std::string set_decoder_setting(decoder_settings& settings, std::string_view name, std::string_view value) {
    const auto whole = [&](std::int32_t& field) -> std::string {
        std::int32_t parsed = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (error != std::errc{} || end != value.data() + value.size() || value.empty()) {
            return std::string(name) + ": not a whole number: " + text_excerpt(value);
        }
        field = parsed;
        return {};
    };
    const auto number = [&](double& field) -> std::string {
        double parsed = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (error != std::errc{} || end != value.data() + value.size() || value.empty() || !std::isfinite(parsed)) {
            return std::string(name) + ": not a finite number: " + text_excerpt(value);
        }
        field = parsed;
        return {};
    };
    if (name == "helix_min_length") return whole(settings.helix_min_length);
    if (name == "helix_max_length") return whole(settings.helix_max_length);
    if (name == "signal_min_length") return whole(settings.signal_min_length);
    if (name == "signal_max_length") return whole(settings.signal_max_length);
    if (name == "loop_min_length") return whole(settings.loop_min_length);
    if (name == "helix_penalty") return number(settings.helix_penalty);
    if (name == "signal_penalty") return number(settings.signal_penalty);
    return "unknown decoder setting: " + text_excerpt(name);
}

decoded_topology topology_from_classes(std::vector<residue_class> classes, std::span<const float> log_probabilities) {
    decoded_topology topology;
    std::size_t signal_end = 0;
    double signal_sum = 0;
    for (; signal_end < classes.size() && classes[signal_end] == residue_class::signal_peptide; ++signal_end) {
        signal_sum += std::exp(emission(log_probabilities, signal_end, residue_class::signal_peptide));
    }
    topology.signal_peptide_end = static_cast<std::int32_t>(signal_end);
    if (signal_end > 0) topology.signal_peptide_confidence = signal_sum / static_cast<double>(signal_end);
    topology.helices = helices_of(classes, log_probabilities);
    if (!topology.helices.empty()) {
        topology.n_terminal_side = topology.helices.front().orientation == crossing::inside_to_outside
                                       ? loop_side::inside
                                       : loop_side::outside;
    } else if (signal_end > 0 || (!classes.empty() && classes.front() == residue_class::outside)) {
        topology.n_terminal_side = loop_side::outside;
    }
    topology.classes = std::move(classes);
    return topology;
}

decoding_result decode_topology(std::span<const float> log_probabilities, const decoder_settings& settings) {
    if (log_probabilities.size() % residue_class_count != 0) {
        return {{}, "log-probabilities: " + std::to_string(log_probabilities.size()) + " values are not " +
                        std::to_string(residue_class_count) + " per residue"};
    }
    if (auto problem = decoder_settings_problem(settings); !problem.empty()) return {{}, std::move(problem)};
    const std::size_t residues = log_probabilities.size() / residue_class_count;
    if (residues == 0) return {};

    const state_layout layout{settings.loop_min_length - 1, settings.helix_max_length, settings.signal_max_length};
    const std::vector<residue_class> classes = state_classes(layout);
    std::vector<step_choice> choices(residues);
    std::vector<double> row = first_row(layout, settings);
    add_emissions(layout, row, emissions_of(log_probabilities, 0));
    std::vector<double> next(row.size());
    // The signal peptide's states: at residue i only the one of length i + 1 is reachable,
    // so from residue signal_max + 1 on all are unreachable; two more full steps leave them
    // so in both rows.
    const auto signal_steps = static_cast<std::size_t>(layout.signal_max) + 2;
    for (std::size_t i = 1; i < residues; ++i) {
        choices[i] = next_row(layout, settings, row.data(), next.data(), emissions_of(log_probabilities, i),
                              i <= signal_steps);
        std::swap(row, next);
    }

    std::int32_t state = -1;
    for (std::int32_t s = 0; s < layout.size(); ++s) {
        if (may_end(layout, settings, s) && (state < 0 || row[static_cast<std::size_t>(s)] > row[static_cast<std::size_t>(state)])) {
            state = s;
        }
    }
    const double score = row[static_cast<std::size_t>(state)];
    std::vector<residue_class> path(residues);
    for (std::size_t i = residues; i-- > 0;) {
        path[i] = classes[static_cast<std::size_t>(state)];
        if (i > 0) state = previous_state(layout, state, choices[i]);
    }
    decoding_result result{topology_from_classes(std::move(path), log_probabilities), {}};
    result.topology.score = score;
    return result;
}

}  // namespace quilon
