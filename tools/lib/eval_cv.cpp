/*
 * Cross-validates the trainer with one fold per topology file: matrices are trained on the records
 * of the other files and scored on the file left out. They reach the scorer by way of a text file
 * in the matrix directory, written and then loaded again. The counts of each fold are gathered in
 * a cv_result, which the text and table writers turn into rates, fold by fold and pooled. A run
 * that stops early still carries the folds finished before, so the error has to be looked at
 * before the figures are used.
 */
#include "eval_cv.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "signal_cv.h"
#include "train_calibration.h"
#include "topology_text.h"

namespace quilon::tools {

namespace {


std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Copies the records in file order, so the training set does not vary between runs. An index past
// the last file would hold nothing out.
std::vector<topology_record> training_records(const std::vector<topology_file>& files, std::size_t held_out) {
    std::vector<topology_record> records;
    for (std::size_t f = 0; f < files.size(); ++f)
        if (f != held_out) records.insert(records.end(), files[f].records.begin(), files[f].records.end());
    return records;
}

// Returns false, with totals untouched, when the text cannot be written to path or loaded again.
// The records are scored with the matrices as read back, not those in memory, so any rounding in
// the text form is part of the figures.
bool evaluate_text(const std::string& text, const std::string& path,
                   const std::vector<topology_record>& records, const train_settings& settings, unsigned threads,
                   evaluation_totals& totals) {
    matrix_set matrices;
    if (!load_matrix_text(text, path, matrices)) return false;
    totals = sum_outcomes(evaluate_records(matrices, records, settings.min_len, settings.max_len, threads));
    return true;
}

std::vector<evaluation_totals> fold_totals(const cv_result& result) {
    std::vector<evaluation_totals> parts;
    for (const auto& f : result.folds) parts.push_back(f.totals);
    return parts;
}

// Needs at least one fold, since the shares are taken from the first; cv_text checks this before
// the call. Point p must mean the same share in every fold, which holds because cross_validate
// goes through curve_shares in the same order each time.
std::string curve_text(const cv_result& result) {
    std::string out = "trade-off (held-out folds pooled; share = calibration share on the training folds)\n";
    out += "  share   FP(noSP)  FP(SP)    Qok    topology  recall  precision\n";
    for (std::size_t p = 0; p < result.folds.front().curve.size(); ++p) {
        std::vector<evaluation_totals> parts;
        for (const auto& f : result.folds) parts.push_back(f.curve[p].totals);
        const evaluation_rates r = rates_of(sum_totals(parts));
        out += "  " + fixed_number(result.folds.front().curve[p].share, 3) + "   " + fixed_number(r.globular_fp, 4) + "    " +
               fixed_number(r.signal_fp, 4) + "    " + fixed_number(r.qok, 4) + "  " + fixed_number(r.topology, 4) + "    " +
               fixed_number(r.recall, 4) + "  " + fixed_number(r.precision, 4) + "\n";
    }
    return out;
}

}  // namespace

bool load_matrix_text(const std::string& text, const std::string& path, matrix_set& matrices) {
    {
        // The inner block closes the stream before loading starts. The flush is tested because a
        // full disk may show only when the buffered text is written out.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return load_matrix_file(path, STDOUT_FILENO, matrices);
}

// Folds count from 0: directory "out" and fold 0 give out/fold0.tab, out/fold0_signal.tab and
// out/fold0_curve.tab.
fold_files fold_file_paths(const std::string& matrix_dir, std::size_t fold) {
    const std::string stem = matrix_dir + "/fold" + std::to_string(fold);
    return {stem + ".tab", stem + "_signal.tab", stem + "_curve.tab"};
}

cv_result cross_validate(const cv_request& request) {
    cv_result result;
    std::vector<topology_file> files;
    for (const auto& path : request.files) {
        files.push_back(read_topology_file(path));
        if (!files.back().error.empty()) {
            result.error = files.back().error;
            return result;
        }
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::vector<topology_record> train = training_records(files, f);
        std::string unfit = check_training_set(train, request.settings);
        if (unfit.empty() && request.signal_peptides) unfit = check_signal_training_set(train, request.signal_settings);
        if (!unfit.empty()) {
            result.error = "holding out " + base_name(request.files[f]) + ": " + unfit;
            return result;
        }
        trained_matrices trained = train_matrices(train, request.settings, request.threads);
        fold_result fold;
        fold.held_out = base_name(request.files[f]);
        const fold_files written = fold_file_paths(request.matrix_dir, f);
        const std::string& path = written.matrix;
        const auto& test = files[f].records;
        if (!evaluate_text(matrix_file_text(trained), path, test, request.settings, request.threads,
                           fold.totals)) {
            result.error = path + ": the fold's matrix file could not be written or read back";
            return result;
        }
        if (request.signal_peptides) {
            const std::string& signal_path = written.signal;
            fold.signal = evaluate_signal_fold(path, signal_path, train, test, request.signal_settings,
                                               request.settings.min_len, request.settings.max_len, request.threads);
            if (!fold.signal->error.empty()) {
                result.error = fold.signal->error;
                return result;
            }
        }
        // The best scores come from the training records alone, so the held-out file has no
        // influence on the shift. They do not depend on the share and are computed once per fold,
        // or not at all when no curve is wanted.
        const std::vector<std::int32_t> best = request.curve_shares.empty()
            ? std::vector<std::int32_t>{}
            : globular_best_scores(trained, train, request.settings.min_len, request.settings.max_len,
                                   request.threads);
        for (double share : request.curve_shares) {
            // Each share starts from a fresh copy of the fold's matrices, so shifts do not add up;
            // the background scale is all that changes.
            trained_matrices shifted = trained;
            shifted.background_scale = scale_for_shift(trained, level_shift(best, share));
            curve_point point{share, {}};
            // The shares of a fold use one path in turn, each overwriting the last, so the file
            // left behind belongs to the final share.
            const std::string& curve_path = written.curve;
            if (!evaluate_text(matrix_file_text(shifted), curve_path, test, request.settings, request.threads,
                               point.totals)) {
                result.error = curve_path + ": could not be written or read back";
                return result;
            }
            fold.curve.push_back(point);
        }
        result.folds.push_back(std::move(fold));
    }
    return result;
}

// Every fold weighs the same whatever its size: recalls of 0.9 and 0.7 give 0.45 + 0.35 = 0.8. The
// pooled figures differ, as they take rates from summed counts. An empty list skips the loop and
// so never divides by zero.
evaluation_rates mean_rates(const std::vector<evaluation_totals>& folds) {
    evaluation_rates mean;
    for (const auto& t : folds) {
        const evaluation_rates r = rates_of(t);
        mean.recall += r.recall / static_cast<double>(folds.size());
        mean.precision += r.precision / static_cast<double>(folds.size());
        mean.qok += r.qok / static_cast<double>(folds.size());
        mean.topology += r.topology / static_cast<double>(folds.size());
        mean.globular_fp += r.globular_fp / static_cast<double>(folds.size());
        mean.signal_fp += r.signal_fp / static_cast<double>(folds.size());
    }
    return mean;
}

std::string cv_text(const cv_result& result) {
    std::string out;
    for (const auto& fold : result.folds) out += totals_text("held out " + fold.held_out, fold.totals);
    const std::vector<evaluation_totals> parts = fold_totals(result);
    const evaluation_rates m = mean_rates(parts);
    out += "mean of the folds: Qok " + fixed_number(m.qok, 3) + ", topology " + fixed_number(m.topology, 3) + ", recall " +
           fixed_number(m.recall, 3) + ", precision " + fixed_number(m.precision, 3) + ", globular without SP with a helix " +
           fixed_number(m.globular_fp, 3) + ", with SP " + fixed_number(m.signal_fp, 3) + "\n";
    out += totals_text("all held-out folds pooled", sum_totals(parts));
    if (!result.folds.empty() && !result.folds.front().curve.empty()) out += curve_text(result);
    return out + signal_cv_text(result);
}

std::string cv_tsv(const cv_result& result) {
    std::string out = "share\t" + totals_tsv_header();
    for (const auto& fold : result.folds) out += "chosen\t" + totals_tsv_row(fold.held_out, fold.totals);
    out += "chosen\t" + totals_tsv_row("pooled", sum_totals(fold_totals(result)));
    // Without folds there is no first fold to take the shares from, so the table ends after the
    // pooled row.
    if (result.folds.empty()) return out;
    for (std::size_t p = 0; p < result.folds.front().curve.size(); ++p) {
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
