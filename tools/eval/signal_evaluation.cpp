/*
 * Counts how well signal-peptide calls match the labels, turns the counts into rates and prints
 * them. A prediction is reduced to a called length, where 0 means no peptide, and
 * add_signal_length sorts it into the counters of signal_totals. Rates are derived from the
 * counters only when needed, so totals of several folds can be summed first. evaluate_signal_fold
 * runs the whole path for one fold: train, write the model, read it back, predict and score.
 */
#include "eval/signal_evaluation.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "common/number_format.h"

namespace quilon::tools {

namespace {

// An empty group gives 0.0 instead of a division by zero; the report prints the counts alongside,
// so "0 of 0" tells it from a real zero rate.
double ratio(std::int32_t part, std::int32_t whole) { return whole > 0 ? static_cast<double>(part) / whole : 0.0; }

std::string count_of(std::int32_t part, std::int32_t whole) {
    return std::to_string(part) + " of " + std::to_string(whole);
}

// The flush comes before the stream state is tested, so a failed open and an error in writing
// buffered text both return false.
bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

void add_signal_call(signal_totals& t, const topology_record& record, const signal_peptide_call& call) {
    add_signal_length(t, record, call.length());
}

// Compares the called length with the labelled one. With 22 labelled and 25 called, the record
// counts as detected and not as exact, and as near only if site_tolerance is at least 3.
void add_signal_length(signal_totals& t, const topology_record& record, std::int32_t called) {
    const std::int32_t labelled = labelled_signal_length(record.labels);
    const bool has_s = record.labels.find('S') != std::string::npos;
    const bool found = called > 0;
    if (labelled > 0) {
        const bool membrane = record.kind == record_kind::alpha_membrane || record.kind == record_kind::beta_membrane;
        // Raised before the test for a call, so a missed peptide still counts in the denominator.
        // Any kind other than the two membrane ones goes to the globular side here.
        ++(membrane ? t.membrane_signal : t.globular_signal);
        if (!found) return;
        ++(membrane ? t.membrane_detected : t.globular_detected);
        if (called == labelled) ++t.site_exact;
        if (std::abs(called - labelled) <= site_tolerance) ++t.site_near;
        return;
    }
    // S labels without a usable length show neither where the peptide ends nor that there is none,
    // so the record is left out of both groups.
    if (has_s) return;
    if (record.kind == record_kind::globular) {
        ++t.globular_without;
        if (found) ++t.globular_called;
    } else if (record.kind == record_kind::alpha_membrane) {
        // Beta barrels without a labelled peptide reach neither branch and add nothing to the
        // false-call counts. The resolved counters below cover a subset of these alpha-membrane
        // records.
        ++t.membrane_without;
        if (found) ++t.membrane_called;
        if (!start_resolved(record.labels)) return;
        ++t.resolved_without;
        if (found) ++t.resolved_called;
    }
}

// Adds field by field, so a counter added to signal_totals needs its line here or pooled figures
// will miss it.
signal_totals sum_signal_totals(const std::vector<signal_totals>& parts) {
    signal_totals t;
    for (const signal_totals& p : parts) {
        t.globular_signal += p.globular_signal;
        t.globular_detected += p.globular_detected;
        t.membrane_signal += p.membrane_signal;
        t.membrane_detected += p.membrane_detected;
        t.site_exact += p.site_exact;
        t.site_near += p.site_near;
        t.globular_without += p.globular_without;
        t.globular_called += p.globular_called;
        t.membrane_without += p.membrane_without;
        t.membrane_called += p.membrane_called;
        t.resolved_without += p.resolved_without;
        t.resolved_called += p.resolved_called;
    }
    return t;
}

// The values are positional and must keep the field order of signal_rates. site_near is divided
// twice: with 40 labelled, 30 detected and 24 near, it gives 0.6 of all and 0.8 of the detected.
signal_rates signal_rates_of(const signal_totals& t) {
    const std::int32_t with = t.globular_signal + t.membrane_signal;
    const std::int32_t detected = t.globular_detected + t.membrane_detected;
    return {ratio(detected, with),
            ratio(t.globular_detected, t.globular_signal),
            ratio(t.site_exact, with),
            ratio(t.site_near, with),
            ratio(t.site_near, detected),
            ratio(t.globular_called, t.globular_without),
            ratio(t.membrane_called, t.membrane_without),
            ratio(t.resolved_called, t.resolved_without)};
}

signal_evaluation evaluate_with_signal_peptides(const matrix_set& matrices, const signal_peptide_model& model,
                                                const std::vector<topology_record>& records, std::int32_t min_len,
                                                std::int32_t max_len, unsigned threads) {
    signal_evaluation result;
    result.outcomes.resize(records.size());
    std::vector<signal_peptide_call> calls(records.size());
    run_parallel(records.size(), threads, [&](std::size_t k) {
        const topology_record& record = records[k];
        const signal_prediction p =
            predict_with_signal_peptide(matrices, model, upper_cased(record.residues), min_len, max_len);
        calls[k] = p.signal;
        const bool barrel = record.kind == record_kind::beta_membrane;
        result.outcomes[k] =
            score_record(record, barrel ? std::vector<predicted_helix>{} : scored_helices(p.prediction));
    });
    // Totals are shared plain counters, so they are added up here after the parallel part, from
    // the calls kept per record.
    for (std::size_t k = 0; k < records.size(); ++k) add_signal_call(result.signal, records[k], calls[k]);
    return result;
}

// A non-empty error in the result means the totals were not filled in. The model file stays at
// signal_path, as nothing here removes it.
signal_fold evaluate_signal_fold(const std::string& matrix_path, const std::string& signal_path,
                                 const std::vector<topology_record>& train, const std::vector<topology_record>& test,
                                 const signal_train_settings& settings, std::int32_t min_len, std::int32_t max_len,
                                 unsigned threads) {
    signal_fold fold;
    const signal_training trained = train_signal_model(train, settings, threads);
    if (!write_text(signal_path, signal_peptide_model_text(trained.model, trained.notes))) {
        fold.error = "cannot write " + signal_path;
        return fold;
    }
    // Scoring uses the model as read back from the file, so the figures belong to what the written
    // text holds, not to the values in memory.
    const signal_model_read model = read_signal_peptide_file(signal_path);
    matrix_set matrices;
    if (!model.error.empty()) fold.error = model.error;
    else if (!load_matrix_file(matrix_path, STDERR_FILENO, matrices)) fold.error = matrix_path + ": error in the matrices";
    if (!fold.error.empty()) return fold;
    const signal_evaluation evaluation =
        evaluate_with_signal_peptides(matrices, model.model, test, min_len, max_len, threads);
    fold.totals = sum_outcomes(evaluation.outcomes);
    fold.signal = evaluation.signal;
    return fold;
}

std::string signal_totals_text(const signal_totals& t) {
    const signal_rates r = signal_rates_of(t);
    const std::int32_t with = t.globular_signal + t.membrane_signal;
    const std::int32_t detected = t.globular_detected + t.membrane_detected;
    return "  signal peptides " + std::to_string(with) + ": detected " + fixed_number(r.detected, 3) + " (" +
           count_of(detected, with) + "; globular " + count_of(t.globular_detected, t.globular_signal) +
           ", membrane " + count_of(t.membrane_detected, t.membrane_signal) + "), cleavage site exact " +
           fixed_number(r.site_exact, 3) + ", within " + std::to_string(site_tolerance) + " residues " +
           fixed_number(r.site_near, 3) + " (" + fixed_number(r.site_near_detected, 3) + " of the detected)\n" +
           "  given a signal peptide without one: globular " + fixed_number(r.globular_false, 3) + " (" +
           count_of(t.globular_called, t.globular_without) + "), membrane " + fixed_number(r.membrane_false, 3) +
           " (" + count_of(t.membrane_called, t.membrane_without) + "; with a resolved start " +
           fixed_number(r.resolved_false, 3) + ", " + count_of(t.resolved_called, t.resolved_without) + ")\n";
}

}  // namespace quilon::tools
