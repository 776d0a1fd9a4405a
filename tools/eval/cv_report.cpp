/*
 * Turns a cross-validation result into a readable report and a tab-separated table. Both list the
 * folds in order and then the folds pooled, and add the trade-off curve and the signal-peptide
 * figures when the result holds them. The report also gives means of the fold rates, in which
 * folds count alike, while pooled figures add up the counts first and so follow the larger files.
 * The curve code takes its shares from the first fold, so the folds must carry the same points in
 * the same order.
 */
#include "eval/cv_report.h"

#include "common/number_format.h"

namespace quilon::tools {

namespace {

// Mean over the folds of each rate.
signal_rates mean_signal_rates(const std::vector<signal_fold>& folds) {
    signal_rates mean;
    // With no folds the divisor becomes 1 instead of 0. With 4 folds each one adds a quarter of
    // its rates.
    const auto share = 1.0 / static_cast<double>(std::max<std::size_t>(folds.size(), 1));
    for (const signal_fold& fold : folds) {
        const signal_rates r = signal_rates_of(fold.signal);
        // Pairs a field of the mean with the same field of this fold; a rate without a pair here
        // would be missing from the mean. The first pair spells out its type so that the braces
        // after it can be taken as pairs.
        for (auto [total, part] :
             {std::pair{&mean.detected, r.detected}, {&mean.globular_detected, r.globular_detected},
              {&mean.site_exact, r.site_exact}, {&mean.site_near, r.site_near},
              {&mean.site_near_detected, r.site_near_detected}, {&mean.globular_false, r.globular_false},
              {&mean.membrane_false, r.membrane_false}, {&mean.resolved_false, r.resolved_false}})
            *total += part * share;
    }
    return mean;
}

std::string rates_line(const evaluation_rates& r) {
    return "Qok " + fixed_number(r.qok, 3) + ", topology " + fixed_number(r.topology, 3) + ", recall " +
           fixed_number(r.recall, 3) + ", precision " + fixed_number(r.precision, 3) +
           ", globular without SP with a helix " + fixed_number(r.globular_fp, 3) + ", with SP " +
           fixed_number(r.signal_fp, 3);
}

// Only the plus has to be added by hand; no change counts as positive and reads +0.000.
std::string signed_number(double v) { return (v >= 0 ? "+" : "") + fixed_number(v, 3); }

// Each fold with the switch, the means of the folds, their change against the plain
// mode, and the folds pooled; empty when no fold was scored with the switch.
std::string signal_cv_text(const cv_result& result) {
    std::string out = "with --signal-peptides (the signal-peptide model trained on the same training folds)\n";
    std::vector<evaluation_totals> plain;
    std::vector<evaluation_totals> totals;
    std::vector<signal_totals> calls;
    std::vector<signal_fold> with_signal;
    for (const fold_result& fold : result.folds) {
        if (!fold.signal) continue;
        out += totals_text("held out " + fold.held_out + ", signal peptides left out", fold.signal->totals);
        out += signal_totals_text(fold.signal->signal);
        // The plain totals are gathered for just the folds that were scored with the switch, so
        // the change reported below compares the same folds.
        plain.push_back(fold.totals);
        totals.push_back(fold.signal->totals);
        calls.push_back(fold.signal->signal);
        with_signal.push_back(*fold.signal);
    }
    // Also drops the heading already placed in `out`, so a run without the switch shows no trace
    // of this section.
    if (with_signal.empty()) return {};
    const evaluation_rates m = mean_rates(totals);
    const evaluation_rates p = mean_rates(plain);
    const signal_rates s = mean_signal_rates(with_signal);
    out += "mean of the folds with the switch: " + rates_line(m) + "\n";
    out += "  signal peptides detected " + fixed_number(s.detected, 3) + " (globular " +
           fixed_number(s.globular_detected, 3) + "), cleavage site exact " + fixed_number(s.site_exact, 3) +
           ", within " + std::to_string(site_tolerance) + " residues " + fixed_number(s.site_near, 3) + " (" +
           fixed_number(s.site_near_detected, 3) + " of the detected); given one without: globular " +
           fixed_number(s.globular_false, 3) + ", membrane " + fixed_number(s.membrane_false, 3) +
           " (resolved start " + fixed_number(s.resolved_false, 3) + ")\n";
    // Differences of the fold means, switch minus plain: a Qok of 0.820 against 0.800 reads
    // +0.020. For the two shares of globular proteins with a helix a negative change is the
    // improvement.
    out += "  change against the plain mode: Qok " + signed_number(m.qok - p.qok) + ", topology " +
           signed_number(m.topology - p.topology) + ", recall " + signed_number(m.recall - p.recall) +
           ", precision " + signed_number(m.precision - p.precision) + ", globular without SP with a helix " +
           signed_number(m.globular_fp - p.globular_fp) + ", with SP " + signed_number(m.signal_fp - p.signal_fp) +
           "\n";
    // Pooled from the counts of the folds, so these figures can differ from the means above when
    // the files differ in size.
    out += totals_text("all held-out folds pooled, signal peptides left out", sum_totals(totals));
    out += signal_totals_text(sum_signal_totals(calls));
    return out;
}

// The helix figures with the switch as rows of the cross-validation table, marked
// "signal" in its first column.
std::string signal_cv_tsv(const cv_result& result) {
    std::string out;
    std::vector<evaluation_totals> totals;
    for (const fold_result& fold : result.folds) {
        if (!fold.signal) continue;
        // The marker fills the column where cv_tsv puts the share, so these rows fit under the
        // same header.
        out += "signal\t" + totals_tsv_row(fold.held_out, fold.signal->totals);
        totals.push_back(fold.signal->totals);
    }
    // Without a scored fold there is no pooled row either, and the result is empty.
    return totals.empty() ? out : out + "signal\t" + totals_tsv_row("pooled", sum_totals(totals));
}

std::vector<evaluation_totals> fold_totals(const cv_result& result) {
    std::vector<evaluation_totals> parts;
    for (const auto& f : result.folds) parts.push_back(f.totals);
    return parts;
}

std::string curve_text(const cv_result& result) {
    std::string out = "trade-off (held-out folds pooled; share = calibration share on the training folds)\n";
    out += "  share   FP(noSP)  FP(SP)    Qok    topology  recall  precision\n";
    // Reads the first fold without a test, so the result must hold at least one; cv_text makes
    // sure of that before the call.
    for (std::size_t p = 0; p < result.folds.front().curve.size(); ++p) {
        std::vector<evaluation_totals> parts;
        // Index p means the same share in each fold, because cross_validate appends the points in
        // the order of the requested shares.
        for (const auto& f : result.folds) parts.push_back(f.curve[p].totals);
        const evaluation_rates r = rates_of(sum_totals(parts));
        // The spaces here are matched by hand to the heading above, for 3 decimals in the share
        // and 4 in the rates.
        out += "  " + fixed_number(result.folds.front().curve[p].share, 3) + "   " + fixed_number(r.globular_fp, 4) + "    " +
               fixed_number(r.signal_fp, 4) + "    " + fixed_number(r.qok, 4) + "  " + fixed_number(r.topology, 4) + "    " +
               fixed_number(r.recall, 4) + "  " + fixed_number(r.precision, 4) + "\n";
    }
    return out;
}

}  // namespace

std::string mean_rates_line(const std::vector<evaluation_totals>& folds) {
    return "mean of the folds: " + rates_line(mean_rates(folds)) + "\n";
}

std::string cv_text(const cv_result& result) {
    std::string out;
    for (const auto& fold : result.folds) out += totals_text("held out " + fold.held_out, fold.totals);
    const std::vector<evaluation_totals> parts = fold_totals(result);
    out += mean_rates_line(parts);
    out += totals_text("all held-out folds pooled", sum_totals(parts));
    // The test for folds must come first, as front() on an empty vector is undefined.
    if (!result.folds.empty() && !result.folds.front().curve.empty()) out += curve_text(result);
    return out + signal_cv_text(result);
}

// The first column tells the rows apart: "chosen" for the matrices as trained, a number such as
// 0.100 for a curve point, "signal" for the run with signal peptides left out. Each group closes
// with its pooled row.
std::string cv_tsv(const cv_result& result) {
    std::string out = "share\t" + totals_tsv_header();
    for (const auto& fold : result.folds) out += "chosen\t" + totals_tsv_row(fold.held_out, fold.totals);
    out += "chosen\t" + totals_tsv_row("pooled", sum_totals(fold_totals(result)));
    // Without folds the table ends after the header and the pooled row, before front() is reached.
    if (result.folds.empty()) return out;
    for (std::size_t p = 0; p < result.folds.front().curve.size(); ++p) {
        // Collected anew for each share, so a pooled row sums the folds at that one share.
        std::vector<evaluation_totals> parts;
        const std::string share = fixed_number(result.folds.front().curve[p].share, 3);
        for (const auto& f : result.folds) {
            parts.push_back(f.curve[p].totals);
            out += share + "\t" + totals_tsv_row(f.held_out, f.curve[p].totals);
        }
        out += share + "\t" + totals_tsv_row("pooled", sum_totals(parts));
    }
    return out + signal_cv_tsv(result);
}

}  // namespace quilon::tools
