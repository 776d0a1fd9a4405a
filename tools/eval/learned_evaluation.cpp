/*
 * Predicts labelled records with the learned topology model, scores them, and turns the scores
 * into reports. evaluate_learned gives one helix outcome per record plus summed signal-peptide
 * counts; the caller stores that with a name as a learned_fold. The text and table functions take
 * lists of those folds, add up the helix totals again from the stored outcomes, and pool counts
 * across folds.
 */
#include "eval/learned_evaluation.h"

#include "common/parallel_work.h"
#include "eval/cv_report.h"

namespace quilon::tools {

std::vector<predicted_helix> learned_helices(const decoded_topology& topology) {
    std::vector<predicted_helix> helices;
    for (const decoded_helix& h : topology.helices)
        helices.push_back({h.first, h.last, h.orientation == crossing::inside_to_outside, true});
    return helices;
}

learned_evaluation evaluate_learned(const learned_topology_model& model, const std::vector<topology_record>& records,
                                    unsigned threads) {
    learned_evaluation result;
    // Sized before the threads start, so a worker writes only to slot k: no lock is needed, and
    // record order holds whichever thread finishes first.
    result.outcomes.resize(records.size());
    std::vector<std::int32_t> signal_ends(records.size());
    run_parallel(records.size(), threads, [&](std::size_t k) {
        const topology_record& record = records[k];
        const decoded_topology topology = predict_learned(model, record.residues, false).topology;
        signal_ends[k] = topology.signal_peptide_end;
        const bool barrel = record.kind == record_kind::beta_membrane;
        // A barrel is scored against an empty helix list instead of being skipped, which keeps
        // outcomes[k] matched to records[k].
        result.outcomes[k] = score_record(record, barrel ? std::vector<predicted_helix>{} : learned_helices(topology));
    });
    // The model is neither trained nor judged on beta barrels: their signal peptides are
    // left out of its signal-peptide figures too.
    for (std::size_t k = 0; k < records.size(); ++k)
        if (records[k].kind != record_kind::beta_membrane) add_signal_length(result.signal, records[k], signal_ends[k]);
    return result;
}

std::string fold_model_path(const std::string& model_dir, std::size_t fold) {
    return model_dir + "/fold" + std::to_string(fold) + "/" + default_learned_model_file;
}

namespace {

std::vector<evaluation_totals> helix_totals(const std::vector<learned_fold>& folds) {
    std::vector<evaluation_totals> totals;
    for (const learned_fold& fold : folds) totals.push_back(sum_outcomes(fold.evaluation.outcomes));
    return totals;
}

// Adds counts, not rates: folds with 1 of 2 and 9 of 10 detected pool to 10 of 12, so a larger
// fold weighs more.
signal_totals pooled_calls(const std::vector<learned_fold>& folds) {
    std::vector<signal_totals> calls;
    for (const learned_fold& fold : folds) calls.push_back(fold.evaluation.signal);
    return sum_signal_totals(calls);
}

std::string each_text(const std::vector<learned_fold>& folds, const std::string& prefix) {
    std::string out;
    for (const learned_fold& fold : folds)
        out += totals_text(prefix + fold.held_out, sum_outcomes(fold.evaluation.outcomes)) +
               signal_totals_text(fold.evaluation.signal);
    return out;
}

}  // namespace

std::string learned_cv_text(const std::vector<learned_fold>& folds) {
    const std::vector<evaluation_totals> totals = helix_totals(folds);
    return each_text(folds, "held out ") + mean_rates_line(totals) +
           totals_text("all held-out folds pooled", sum_totals(totals)) + signal_totals_text(pooled_calls(folds));
}

std::string learned_files_text(const std::vector<learned_fold>& files) {
    std::string out = each_text(files, "");
    // With a single file the pooled block would only repeat its figures.
    if (files.size() < 2) return out;
    return out + totals_text("all files", sum_totals(helix_totals(files))) + signal_totals_text(pooled_calls(files));
}

std::string learned_tsv(const std::vector<learned_fold>& folds, const std::string& pooled_label) {
    std::string out = totals_tsv_header();
    const std::vector<evaluation_totals> totals = helix_totals(folds);
    for (std::size_t f = 0; f < folds.size(); ++f) out += totals_tsv_row(folds[f].held_out, totals[f]);
    // A lone row already is the total when the label is "all"; under another label the pooled row
    // is written even for one fold.
    if (folds.size() < 2 && pooled_label == "all") return out;
    return out + totals_tsv_row(pooled_label, sum_totals(totals));
}

}  // namespace quilon::tools
