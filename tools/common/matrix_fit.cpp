/*
 * Moves the log-odds weights of six counted tables by subgradient descent on hinge losses. Each
 * iteration converts the present tables, predicts the records in parallel, notes the windows
 * behind margin violations with their slopes, sums these into a gradient per table entry and one
 * for the shared level, and takes a step. The weights v and the frequencies in the trained
 * matrices describe the same state, so set_weights must follow a change to v before the next
 * prediction. The background scale is kept out of v and moves by its own step.
 */
#include "common/matrix_fit.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/topology_scoring.h"
#include "common/level_calibration.h"
#include "quilon.h"
#include "common/number_format.h"

namespace quilon::tools {

namespace {

using weight_tables = std::array<std::vector<letter_values>, 6>;

// One window of one matrix laid on a record, and the loss's derivative with respect to
// the score it adds to.
struct window_use {
    std::size_t role = 0;
    std::int32_t anchor_pos = 0;
    // Negative where a higher score lowers the loss. The step subtracts the gradient, so negative
    // slopes push a score up and positive ones push it down.
    double slope = 0.0;
};

struct candidate_place {
    std::int32_t center = 0;
    std::int32_t from_pos = 0;
    std::int32_t to_pos = 0;
    std::int32_t score = 0;
};

// Divisors that turn the loss of each group into a mean, so that a large group does not drown a
// small one. count_groups keeps them at 1 or more, which makes an empty group harmless to the
// division.
struct group_sizes {
    double helices = 0;
    double globular = 0;
    double signal = 0;
    double membrane = 0;
};

// These three index the tables from 0 to 5; profile_of lists its profiles in the same order and
// must change with them.
constexpr std::size_t center_role(bool io) { return io ? 0 : 1; }
constexpr std::size_t nt_role(bool io) { return io ? 2 : 3; }
constexpr std::size_t ct_role(bool io) { return io ? 4 : 5; }

// Uses the unscaled background, so the shared level is not part of the weights. A weight is finite
// only if its frequency is above zero.
weight_tables weights_of(const trained_matrices& trained) {
    weight_tables v;
    for (std::size_t r = 0; r < v.size(); ++r)
        for (const auto& f : trained.tables[r].frequencies) {
            letter_values w{};
            for (std::size_t a = 0; a < w.size(); ++a) w[a] = std::log(f[a] / trained.background[a]);
            v[r].push_back(w);
        }
    return v;
}

// Each position back to a distribution: frequencies background × e^w, normalised.
void set_weights(trained_matrices& trained, weight_tables& v) {
    for (std::size_t r = 0; r < v.size(); ++r)
        for (std::size_t i = 0; i < v[r].size(); ++i) {
            double total = 0.0;
            letter_values& f = trained.tables[r].frequencies[i];
            for (std::size_t a = 0; a < f.size(); ++a) total += f[a] = trained.background[a] * std::exp(v[r][i][a]);
            // If the terms add up to 1.05, each frequency is divided by 1.05 and each weight loses
            // ln 1.05, about 0.049, so v again equals ln(frequency / background).
            for (std::size_t a = 0; a < f.size(); ++a) {
                f[a] /= total;
                v[r][i][a] -= std::log(total);
            }
        }
}

// The combined score is the sum of a centre window and two end windows, so its slope passes
// unchanged to all three.
void add_candidate(std::vector<window_use>& uses, bool io, const candidate_place& c, double slope) {
    uses.push_back({center_role(io), c.center, slope});
    uses.push_back({nt_role(io), c.from_pos, slope});
    uses.push_back({ct_role(io), c.to_pos, slope});
}

const profile& profile_of(const profile_set& p, std::size_t role) {
    const profile* all[] = {&p.io_center, &p.oi_center, &p.io_nt, &p.oi_nt, &p.io_ct, &p.oi_ct};
    return *all[role];
}

// The best centre of one orientation within the slack around a midpoint, with the end
// positions the prediction would give it; score no_place when no centre fits there.
constexpr std::int32_t no_place = -2000000000;

// Only a strictly higher score replaces the best, so ties go to the leftmost centre. The end
// positions are then chosen separately, each as the maximum of its own profile between half_min
// and half_max residues from the centre, cut off at the sequence ends.
candidate_place best_place(const sequence_prediction& prediction, bool io, std::int32_t mid, std::int32_t slack,
                           std::int32_t n, const half_widths& half) {
    const score_array& s = io ? prediction.scores.io_score : prediction.scores.oi_score;
    candidate_place best{0, 0, 0, no_place};
    for (std::int32_t i = std::max(mid - slack, half.half_min + 1); i <= std::min(mid + slack, n - half.half_min); ++i)
        if (s[static_cast<std::size_t>(i)] > best.score) best = {i, 0, 0, s[static_cast<std::size_t>(i)]};
    if (best.score == no_place) return best;
    const std::int32_t c = best.center;
    best.from_pos = range_max(profile_of(prediction.profiles, nt_role(io)), std::max(1, c - half.half_max),
                              c - half.half_min).position;
    best.to_pos = range_max(profile_of(prediction.profiles, ct_role(io)), c + half.half_min,
                            std::min(n, c + half.half_max)).position;
    return best;
}

// True for a candidate that must not be pushed down as false: it overlaps an observed helix far
// enough, or enough of its residues are labelled U. Orientation is not judged here, since the
// observed segments carry none; helix_examples compares the two orientations.
bool is_hit_or_unknown(const topology_record& record, const std::vector<segment>& observed, const helix& h) {
    const predicted_helix p{h.from_pos, h.to_pos, h.is_io};
    for (const auto& o : observed)
        if (overlap(o, p) >= min_match_overlap) return true;
    std::int32_t unknown = 0;
    for (std::int32_t q = h.from_pos; q <= h.to_pos; ++q)
        if (record.labels[static_cast<std::size_t>(q - 1)] == 'U') ++unknown;
    return unknown >= min_match_overlap;
}

// Holds references, so the settings and sizes must outlive it; fit_matrices keeps both for the
// whole fit.
struct example_context {
    const fit_settings& settings;
    const group_sizes& sizes;
    half_widths half;
};

void helix_examples(const example_context& ctx, const sequence_prediction& prediction, const oriented_helix& h,
                    std::int32_t n, std::vector<window_use>& uses) {
    const fit_settings& s = ctx.settings;
    const std::int32_t mid = (h.span.first + h.span.last) / 2;
    const candidate_place right = best_place(prediction, h.is_io, mid, s.center_slack, n, ctx.half);
    if (right.score == no_place) return;
    // With a ramp of 300, a helix 300 or more below the threshold is given up here, though the
    // orientation test further down still applies to it. With a positive margin of 150, one 120
    // above the threshold is still pushed up and one 150 above is not.
    const bool reachable = s.ramp <= 0.0 || right.score > significance_threshold - s.ramp;
    if (reachable && right.score < significance_threshold + s.positive_margin)
        add_candidate(uses, h.is_io, right, -1.0 / ctx.sizes.helices);
    // The range of centres does not depend on the orientation, so once right has a place wrong has
    // one too, and the difference is taken between two real scores.
    const candidate_place wrong = best_place(prediction, !h.is_io, mid, s.center_slack, n, ctx.half);
    if (right.score - wrong.score < s.orientation_margin) {
        add_candidate(uses, h.is_io, right, -s.orientation_weight / ctx.sizes.helices);
        add_candidate(uses, !h.is_io, wrong, s.orientation_weight / ctx.sizes.helices);
    }
}

// Positive, so that the step lowers false candidates. loss_gradient leaves out beta-barrel records
// before they get here.
double negative_slope(const example_context& ctx, record_kind kind) {
    const fit_settings& s = ctx.settings;
    switch (kind) {
        case record_kind::globular: return s.globular_weight / ctx.sizes.globular;
        case record_kind::globular_signal: return s.signal_weight / ctx.sizes.signal;
        case record_kind::alpha_membrane: return s.membrane_weight / ctx.sizes.membrane;
        case record_kind::beta_membrane: break;
    }
    return 0.0;
}

std::vector<window_use> record_examples(const example_context& ctx, const matrix_set& matrices,
                                        const topology_record& record, const std::vector<oriented_helix>& helices,
                                        std::int32_t min_len, std::int32_t max_len) {
    std::vector<window_use> uses;
    const sequence_prediction prediction = predict_sequence(matrices, upper_cased(record.residues), min_len, max_len);
    const auto n = static_cast<std::int32_t>(record.residues.size());
    for (const auto& h : helices) helix_examples(ctx, prediction, h, n, uses);
    const std::vector<segment> observed =
        record.kind == record_kind::alpha_membrane ? helix_segments(record.labels) : std::vector<segment>{};
    const double slope = negative_slope(ctx, record.kind);
    for (const helix_list* list : {&prediction.candidates.io_helices, &prediction.candidates.oi_helices})
        for (const auto& h : *list) {
            // With a margin of 150, a candidate 150 below the threshold adds nothing, while one
            // 149 below still does. On globular records observed is empty, so only U labels can
            // excuse a candidate.
            if (h.score <= significance_threshold - ctx.settings.negative_margin) continue;
            if (ctx.settings.ramp > 0.0 && h.score >= significance_threshold + ctx.settings.ramp) continue;
            if (is_hit_or_unknown(record, observed, h)) continue;
            add_candidate(uses, h.is_io, {h.center, h.from_pos, h.to_pos, h.score}, slope);
        }
    return uses;
}

// The gradient of the loss with respect to the log-odds entries, added up in record order.
void accumulate(const std::vector<topology_record>& records, const std::vector<std::vector<window_use>>& uses,
                const trained_matrices& trained, weight_tables& gradient,
                double& level_gradient) {
    // Runs on one thread, so the rounding of the floating-point sums does not change with the
    // thread count.
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::string& residues = records[k].residues;
        const auto n = static_cast<std::int32_t>(residues.size());
        for (const auto& u : uses[k]) {
            const std::int32_t anchor = trained.tables[u.role].anchor;
            const auto length = static_cast<std::int32_t>(trained.tables[u.role].frequencies.size());
            for (std::int32_t i = 1; i <= length; ++i) {
                // With anchor 3 and anchor_pos 10, window position 1 reads residue 8 and position
                // 3 reads residue 10. Positions beyond the sequence add nothing to the gradient.
                const std::int32_t q = u.anchor_pos + i - anchor;
                if (q < 1 || q > n) continue;
                const int a = residue_index(static_cast<char>(std::toupper(static_cast<unsigned char>(residues[static_cast<std::size_t>(q - 1)]))));
                if (a < 0) continue;
                gradient[u.role][static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(a)] += u.slope;
                // A change of level moves all entries alike, so its derivative is the sum over the
                // residues read.
                level_gradient += u.slope;
            }
        }
    }
}

void step(const fit_settings& s, const trained_matrices& trained, const weight_tables& start,
          const weight_tables& gradient, weight_tables& v) {
    for (std::size_t r = 0; r < v.size(); ++r)
        for (std::size_t i = 0; i < v[r].size(); ++i) {
            const letter_values& f = trained.tables[r].frequencies[i];
            double total = 0.0;
            for (double g : gradient[r][i]) total += g;
            for (std::size_t a = 0; a < f.size(); ++a) {
                // Normalising ties the letters of a position together, which the f[a] × total term
                // accounts for. A single slope of -1 on a letter of frequency 0.1 gives that
                // letter -0.9 and every other letter its own frequency, so one rises while the
                // rest fall. Without regularization these sum to zero, leaving a common shift to
                // the level step.
                const double g = gradient[r][i][a] - f[a] * total + s.regularization * (v[r][i][a] - start[r][i][a]);
                v[r][i][a] -= s.rate * g;
            }
        }
}

// The pairs of tables tied by mirroring, in the order of matrix_roles.
constexpr std::array<std::pair<std::size_t, std::size_t>, 3> mirror_pairs = {{{0, 1}, {2, 5}, {4, 3}}};

// Replaces both partners by their average. In a window of 21, index 0 is paired with index 20.
// Tables of different lengths have no such pairing and stay untied.
void tie_mirror_weights(weight_tables& v) {
    for (const auto& [a, b] : mirror_pairs) {
        std::vector<letter_values>& x = v[a];
        std::vector<letter_values>& y = v[b];
        if (x.size() != y.size()) continue;
        for (std::size_t i = 0; i < x.size(); ++i) {
            letter_values& mirror = y[y.size() - 1 - i];
            for (std::size_t l = 0; l < alphabet_size; ++l) x[i][l] = mirror[l] = (x[i][l] + mirror[l]) / 2.0;
        }
    }
}

void smooth_weights(weight_tables& v, double smoothing) {
    for (auto& table : v) {
        // The copy keeps already smoothed neighbours out of the sums. An end position stands in
        // for its own lacking neighbour. With smoothing 0.1, a weight of 0 between 1.0 and 0.5
        // becomes 0.15.
        const std::vector<letter_values> before = table;
        for (std::size_t i = 0; i < table.size(); ++i)
            for (std::size_t l = 0; l < alphabet_size; ++l) {
                const double left = i > 0 ? before[i - 1][l] : before[i][l];
                const double right = i + 1 < table.size() ? before[i + 1][l] : before[i][l];
                table[i][l] += smoothing * (left + right - 2.0 * before[i][l]);
            }
    }
}

group_sizes count_groups(const std::vector<topology_record>& records, std::size_t helices) {
    group_sizes g;
    g.helices = static_cast<double>(std::max<std::size_t>(helices, 1));
    for (const auto& r : records) {
        if (r.kind == record_kind::globular) g.globular += 1;
        if (r.kind == record_kind::globular_signal) g.signal += 1;
        if (r.kind == record_kind::alpha_membrane) g.membrane += 1;
    }
    g.globular = std::max(g.globular, 1.0);
    g.signal = std::max(g.signal, 1.0);
    g.membrane = std::max(g.membrane, 1.0);
    return g;
}

struct fit_inputs {
    const std::vector<topology_record>& records;
    const std::vector<std::vector<oriented_helix>>& helices_of;
    const example_context& ctx;
    std::int32_t min_len;
    std::int32_t max_len;
    unsigned threads;
};

// The loss's gradient over the entries of every table and over the shared level, from
// the predictions of every record with the current matrices.
weight_tables loss_gradient(const fit_inputs& in, const trained_matrices& trained, double& level_gradient) {
    const matrix_set matrices = converted_matrices(trained);
    std::vector<std::vector<window_use>> uses(in.records.size());
    run_parallel(in.records.size(), in.threads, [&](std::size_t k) {
        if (in.records[k].kind == record_kind::beta_membrane) return;
        uses[k] = record_examples(in.ctx, matrices, in.records[k], in.helices_of[k], in.min_len, in.max_len);
    });
    weight_tables gradient;
    for (std::size_t r = 0; r < gradient.size(); ++r)
        gradient[r].assign(trained.tables[r].frequencies.size(), letter_values{});
    level_gradient = 0.0;
    accumulate(in.records, uses, trained, gradient, level_gradient);
    return gradient;
}

}  // namespace

void fit_matrices(trained_matrices& trained, const std::vector<topology_record>& records, const fit_settings& settings,
                  std::int32_t min_len, std::int32_t max_len, unsigned threads) {
    const helix_collection collection = collect_oriented_helices(records);
    std::vector<std::vector<oriented_helix>> helices_of(records.size());
    for (const auto& h : collection.helices)
        helices_of[static_cast<std::size_t>(h.record - records.data())].push_back(h);
    const group_sizes sizes = count_groups(records, collection.helices.size());
    const example_context ctx{settings, sizes, helix_half_widths(min_len, max_len)};
    weight_tables v = weights_of(trained);
    if (settings.tie_mirrors) {
        tie_mirror_weights(v);
        set_weights(trained, v);
    }
    // Taken after the tying, so that regularization pulls toward the tied weights and not the raw
    // counted ones.
    const weight_tables start = v;
    const double level_positions = combined_window_positions(trained);
    const fit_inputs inputs{records, helices_of, ctx, min_len, max_len, threads};
    for (std::int32_t it = 0; it < settings.iterations; ++it) {
        double level_gradient = 0.0;
        const weight_tables gradient = loss_gradient(inputs, trained, level_gradient);
        step(settings, trained, start, gradient, v);
        if (settings.tie_mirrors) tie_mirror_weights(v);
        // Smoothing treats left and right neighbours alike, so pairs that were just tied stay
        // equal.
        if (settings.smoothing > 0.0) smooth_weights(v, settings.smoothing);
        set_weights(trained, v);
        // A complete candidate adds its slope once per position, and a level change moves its
        // score once per position, hence the square. With 50 positions, a slope of 0.01 and rate
        // 1, the gradient is 0.5, ln scale grows by 0.0002 and the score falls by 50 × 0.0002 =
        // 0.01 log units, the slope itself.
        trained.background_scale *= std::exp(settings.rate * level_gradient / (level_positions * level_positions));
    }
}

std::vector<std::string> fit_settings_notes(const fit_settings& s) {
    // Without iterations the rate, margins and loss weights had no effect, so none are reported.
    if (s.iterations <= 0) return {"weights: counted"};
    return {"weights: fitted discriminatively from the counted ones, " + std::to_string(s.iterations) +
                " iterations, rate " + general_number(s.rate) + ", margins " + general_number(s.positive_margin) + "/" +
                general_number(s.negative_margin) + "/" + general_number(s.orientation_margin) + " hundredths",
            "loss weights: globular " + general_number(s.globular_weight) + ", signal peptide " +
                general_number(s.signal_weight) + ", membrane false " + general_number(s.membrane_weight) +
                ", orientation " + general_number(s.orientation_weight) + "; regularization " +
                general_number(s.regularization) + ", centre slack " + std::to_string(s.center_slack) +
                (s.tie_mirrors ? ", mirror tables tied" : "") + ", smoothing " + general_number(s.smoothing) +
                ", ramp " + general_number(s.ramp)};
}

}  // namespace quilon::tools
