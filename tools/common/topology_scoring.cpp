/*
 * Compares predicted membrane helices with labelled ones and sums the results into counts, rates
 * and reports. For each record, evaluate_records runs the prediction, scored_helices extracts the
 * preferred model's helices and score_record pairs them one to one with the observed runs. The
 * outcomes are then added up into totals, from which rates_of derives the fractions that the table
 * row and the text report print. Totals hold plain counts, so partial totals can be merged before
 * any rate is computed.
 */
#include "common/topology_scoring.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "common/number_format.h"

namespace quilon::tools {

namespace {

// totals_text spells this limit out in its wording, so the two have to be changed together.
constexpr std::size_t long_record_length = 6000;

std::int32_t unknown_residues(std::string_view labels, const predicted_helix& h) {
    std::int32_t count = 0;
    // The range is cut to the labels at both ends, so a helix reaching past the sequence counts
    // just the residues that exist.
    for (std::int32_t p = std::max(h.first, 1); p <= h.last && static_cast<std::size_t>(p) <= labels.size(); ++p)
        if (labels[static_cast<std::size_t>(p - 1)] == 'U') ++count;
    return count;
}

bool lies_on_unknown(std::string_view labels, const predicted_helix& h) {
    const std::int32_t unknown = unknown_residues(labels, h);
    // The second condition is for helices too short to reach min_match_overlap: they qualify if
    // all of their residues are labelled U.
    return unknown >= min_match_overlap || unknown == h.last - h.first + 1;
}

// Kuhn's augmenting paths; the helices of one protein are few.
bool augment(std::size_t p, const std::vector<std::vector<int>>& options, std::vector<int>& owner,
             std::vector<bool>& seen) {
    for (int o : options[p]) {
        const auto ou = static_cast<std::size_t>(o);
        if (seen[ou]) continue;
        // Marked before the recursion, so that one search cannot come back to the same observed
        // helix and loop.
        seen[ou] = true;
        if (owner[ou] < 0 || augment(static_cast<std::size_t>(owner[ou]), options, owner, seen)) {
            owner[ou] = static_cast<int>(p);
            return true;
        }
    }
    return false;
}

// An empty denominator gives 0 rather than a division by zero, so a set without, say, globular
// proteins reports a rate of 0.
double ratio(std::int32_t part, std::int32_t whole) { return whole > 0 ? static_cast<double>(part) / whole : 0.0; }


bool side_matches(membrane_side observed, bool first_matched_is_io) {
    // An unknown observed side equals neither value and so never counts as a match.
    return first_matched_is_io ? observed == membrane_side::inside : observed == membrane_side::outside;
}

}  // namespace

// Expects the helices in sequence order, since just direct neighbours are compared. A helix ending
// at 30 and one starting at 26 meet at 28 and become ...-28 and 29-..., so no residue is counted
// for both.
std::vector<predicted_helix> split_shared_ends(std::vector<predicted_helix> helices) {
    for (std::size_t k = 1; k < helices.size(); ++k) {
        predicted_helix& before = helices[k - 1];
        predicted_helix& after = helices[k];
        if (after.first > before.last) continue;
        const std::int32_t middle = (after.first + before.last) / 2;
        before.last = middle;
        after.first = middle + 1;
    }
    return helices;
}

std::vector<predicted_helix> scored_helices(const sequence_prediction& prediction) {
    const topology_model* model = preferred_topology(prediction);
    std::vector<predicted_helix> helices;
    // No preferred model means no predicted helices, which for a membrane protein leaves its
    // observed helices unmatched.
    if (model == nullptr) return helices;
    for (const auto& h : model->helices) helices.push_back({h.from_pos, h.to_pos, h.is_io, true});
    return split_shared_ends(std::move(helices));
}

std::int32_t overlap(const segment& a, const predicted_helix& b) {
    // Both ends are inclusive, hence the + 1: 10-30 and 25-45 share 6 residues. Disjoint ranges
    // would come out at zero or below and are raised to 0.
    return std::max(0, std::min(a.last, b.last) - std::max(a.first, b.first) + 1);
}

// Returns, for each predicted helix, the index of its observed partner or -1. The pairing is the
// largest possible one, so a long prediction across two observed helices counts for one of them
// and does not block a neighbour that has no other choice.
std::vector<int> match_helices(const std::vector<segment>& observed, const std::vector<predicted_helix>& predicted) {
    std::vector<std::vector<int>> options(predicted.size());
    for (std::size_t p = 0; p < predicted.size(); ++p)
        for (std::size_t o = 0; o < observed.size(); ++o)
            if (overlap(observed[o], predicted[p]) >= min_match_overlap) options[p].push_back(static_cast<int>(o));
    std::vector<int> owner(observed.size(), -1);
    for (std::size_t p = 0; p < predicted.size(); ++p) {
        // The marks belong to one search; kept over, they would hide observed helices that a later
        // prediction could still obtain by moving their owner.
        std::vector<bool> seen(observed.size(), false);
        augment(p, options, owner, seen);
    }
    std::vector<int> match(predicted.size(), -1);
    // owner is indexed by observed helix, so it is turned round to be indexed by prediction.
    for (std::size_t o = 0; o < owner.size(); ++o)
        if (owner[o] >= 0) match[static_cast<std::size_t>(owner[o])] = static_cast<int>(o);
    return match;
}

record_outcome score_record(const topology_record& record, const std::vector<predicted_helix>& predicted) {
    record_outcome out;
    out.kind = record.kind;
    out.long_record = record.residues.size() >= long_record_length;
    out.predicted = static_cast<std::int32_t>(predicted.size());
    // Other kinds are judged later just by whether anything was predicted, so the count set above
    // is enough for them.
    if (record.kind != record_kind::alpha_membrane) return out;
    const std::vector<segment> observed = helix_segments(record.labels);
    const std::vector<int> match = match_helices(observed, predicted);
    out.observed = static_cast<std::int32_t>(observed.size());
    int first_matched = -1;  // the prediction matching the first observed helix
    for (std::size_t p = 0; p < predicted.size(); ++p) {
        if (match[p] >= 0) {
            ++out.matched;
            if (match[p] == 0) first_matched = static_cast<int>(p);
        } else if (lies_on_unknown(record.labels, predicted[p])) {
            ++out.ignored;
        } else {
            ++out.false_helices;
        }
    }
    // Ignored helices do not spoil the result: three observed, three matched and a fourth
    // prediction on U residues still pass.
    out.qok = out.matched == out.observed && out.false_helices == 0;
    // Orientation is checked at one helix, the prediction paired with the first observed one, not
    // simply the first prediction, which may be an ignored helix lying further forward. The side
    // before the observed helix must be the side from which the predicted one starts.
    out.topology_ok = out.qok && first_matched >= 0 && predicted[static_cast<std::size_t>(first_matched)].has_orientation &&
                      side_matches(n_terminal_side(record.labels, observed),
                                   predicted[static_cast<std::size_t>(first_matched)].is_io);
    return out;
}

void add_outcome(evaluation_totals& t, const record_outcome& o) {
    // Stands before the switch because several kinds return early, and long records are counted
    // whatever their kind.
    if (o.long_record) ++t.long_records;
    switch (o.kind) {
        case record_kind::beta_membrane: ++t.beta_skipped; return;
        case record_kind::globular:
            ++t.globular;
            if (o.predicted > 0) ++t.globular_with_helix;
            return;
        case record_kind::globular_signal:
            ++t.signal;
            if (o.predicted > 0) ++t.signal_with_helix;
            return;
        case record_kind::alpha_membrane: break;
    }
    ++t.membrane;
    t.observed += o.observed;
    t.matched += o.matched;
    // Ignored helices are left out, so the denominator of precision holds matched and false ones
    // only.
    t.predicted_counted += o.matched + o.false_helices;
    if (o.qok) ++t.qok;
    if (o.topology_ok) ++t.topology;
}

evaluation_totals sum_outcomes(const std::vector<record_outcome>& outcomes) {
    evaluation_totals t;
    for (const auto& o : outcomes) add_outcome(t, o);
    return t;
}

// Adding counts weights every protein equally, whereas averaging the parts' rates would favour
// small sets. A new counter in evaluation_totals has to be added here too, or it is lost in merged
// totals.
evaluation_totals sum_totals(const std::vector<evaluation_totals>& parts) {
    evaluation_totals t;
    for (const auto& p : parts) {
        t.membrane += p.membrane;
        t.observed += p.observed;
        t.matched += p.matched;
        t.predicted_counted += p.predicted_counted;
        t.qok += p.qok;
        t.topology += p.topology;
        t.globular += p.globular;
        t.globular_with_helix += p.globular_with_helix;
        t.signal += p.signal;
        t.signal_with_helix += p.signal_with_helix;
        t.beta_skipped += p.beta_skipped;
        t.long_records += p.long_records;
    }
    return t;
}

evaluation_rates rates_of(const evaluation_totals& t) {
    // The values are assigned by position, so their order must follow the fields of
    // evaluation_rates. With 90 matched, 100 observed and 96 counted predictions, recall is 0.9
    // and precision 0.9375.
    return {ratio(t.matched, t.observed),       ratio(t.matched, t.predicted_counted),
            ratio(t.qok, t.membrane),           ratio(t.topology, t.membrane),
            ratio(t.globular_with_helix, t.globular), ratio(t.signal_with_helix, t.signal)};
}

std::vector<record_outcome> evaluate_records(const matrix_set& matrices, const std::vector<topology_record>& records,
                                             std::int32_t min_len, std::int32_t max_len, unsigned threads) {
    // Sized in advance so that each job writes its own slot k: the vector never grows while jobs
    // run, and the results keep the order of the records.
    std::vector<record_outcome> outcomes(records.size());
    run_parallel(records.size(), threads, [&](std::size_t k) {
        const topology_record& record = records[k];
        // Barrels are left out of the scoring, so the cost of a prediction is spared; an empty
        // helix list is enough to record the kind and length.
        if (record.kind == record_kind::beta_membrane) {
            outcomes[k] = score_record(record, {});
            return;
        }
        const sequence_prediction prediction =
            predict_sequence(matrices, upper_cased(record.residues), min_len, max_len);
        outcomes[k] = score_record(record, scored_helices(prediction));
    });
    return outcomes;
}

// The column order here and in totals_tsv_row must stay the same. The "predicted" column holds
// predicted_counted, without the ignored helices.
std::string totals_tsv_header() {
    return "set\tmembrane\tobserved\tmatched\tpredicted\tsegment_recall\tsegment_precision\tqok\tqok_rate\t"
           "topology\ttopology_rate\tglobular\tglobular_with_helix\tglobular_fp_rate\tsignal\tsignal_with_helix\t"
           "signal_fp_rate\tbeta_skipped\tlong_records\n";
}

std::string totals_tsv_row(const std::string& label, const evaluation_totals& t) {
    const evaluation_rates r = rates_of(t);
    const auto n = [](std::int32_t v) { return std::to_string(v); };
    // The label is written as it stands, so a tab or line break in it would shift the columns.
    return label + "\t" + n(t.membrane) + "\t" + n(t.observed) + "\t" + n(t.matched) + "\t" + n(t.predicted_counted) +
           "\t" + fixed_number(r.recall, 4) + "\t" + fixed_number(r.precision, 4) + "\t" + n(t.qok) + "\t" + fixed_number(r.qok, 4) + "\t" +
           n(t.topology) + "\t" + fixed_number(r.topology, 4) + "\t" + n(t.globular) + "\t" + n(t.globular_with_helix) + "\t" +
           fixed_number(r.globular_fp, 4) + "\t" + n(t.signal) + "\t" + n(t.signal_with_helix) + "\t" + fixed_number(r.signal_fp, 4) +
           "\t" + n(t.beta_skipped) + "\t" + n(t.long_records) + "\n";
}

std::string totals_text(const std::string& title, const evaluation_totals& t) {
    const evaluation_rates r = rates_of(t);
    const auto n = [](std::int32_t v) { return std::to_string(v); };
    std::string out = title + "\n";
    out += "  membrane proteins " + n(t.membrane) + ": Qok " + fixed_number(r.qok, 3) + " (" + n(t.qok) + "), topology " +
           fixed_number(r.topology, 3) + " (" + n(t.topology) + ")\n";
    out += "  segments: recall " + fixed_number(r.recall, 3) + " (" + n(t.matched) + " of " + n(t.observed) +
           " observed), precision " + fixed_number(r.precision, 3) + " (of " + n(t.predicted_counted) + " predicted)\n";
    out += "  globular without signal peptide " + n(t.globular) + ": " + fixed_number(r.globular_fp, 3) + " with a helix (" +
           n(t.globular_with_helix) + ")\n";
    out += "  globular with signal peptide " + n(t.signal) + ": " + fixed_number(r.signal_fp, 3) + " with a helix (" +
           n(t.signal_with_helix) + ")\n";
    out += "  beta-barrel records skipped " + n(t.beta_skipped) + "; records of 6000 residues or more " +
           n(t.long_records) + "\n";
    return out;
}

}  // namespace quilon::tools
