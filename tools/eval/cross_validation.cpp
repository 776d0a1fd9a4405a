/*
 * Trains and scores one model per held-out file, passing each trained matrix set through a file on
 * disk before it is used for prediction. cross_validate reads all the input first, then for each
 * fold checks the training records, trains, writes, reloads and scores, and adds the
 * signal-peptide figures and the trade-off curve when they are requested. The first failure ends
 * the run with a message in the result's error, and folds finished before it stay in the result,
 * so callers have to test the error first.
 */
#include "eval/cross_validation.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/level_calibration.h"
#include "common/number_format.h"

namespace quilon::tools {

namespace {


std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Copies the records of every file but the held-out one, in file order. With a single file the
// result is empty.
std::vector<topology_record> training_records(const std::vector<topology_file>& files, std::size_t held_out) {
    std::vector<topology_record> records;
    for (std::size_t f = 0; f < files.size(); ++f)
        if (f != held_out) records.insert(records.end(), files[f].records.begin(), files[f].records.end());
    return records;
}

// Scoring goes through the text form, so any precision lost in writing the matrices shows in the
// figures.
bool evaluate_text(const std::string& text, const std::string& path,
                   const std::vector<topology_record>& records, const train_settings& settings, unsigned threads,
                   evaluation_totals& totals) {
    matrix_set matrices;
    if (!load_matrix_text(text, path, matrices)) return false;
    totals = sum_outcomes(evaluate_records(matrices, records, settings.min_len, settings.max_len, threads));
    return true;
}

}  // namespace

bool load_matrix_text(const std::string& text, const std::string& path, matrix_set& matrices) {
    {
        // The inner block closes the stream before the reader opens the same path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed open leaves the stream in a failed state, so this one test covers opening,
        // writing and flushing.
        if (!out.flush()) return false;
    }
    return load_matrix_file(path, STDERR_FILENO, matrices);
}

fold_files fold_file_paths(const std::string& matrix_dir, std::size_t fold) {
    // For "out" and fold 2 the names are out/fold2.tab, out/fold2_signal.tab and
    // out/fold2_curve.tab. The checks and the cleanup in eval_run.cpp build their lists from this
    // function, so a new fold file belongs here.
    const std::string stem = matrix_dir + "/fold" + std::to_string(fold);
    return {stem + ".tab", stem + "_signal.tab", stem + "_curve.tab"};
}

cv_result cross_validate(const cv_request& request) {
    cv_result result;
    std::vector<topology_file> files;
    for (const auto& path : request.files) {
        // Every file is read before any training, so an unreadable last file costs no finished
        // folds. files[f] and request.files[f] keep the same index.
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
        if (std::string unusable = check_trained_matrices(trained); !unusable.empty()) {
            result.error = "holding out " + base_name(request.files[f]) + ": " + unusable;
            return result;
        }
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
            // Has to follow evaluate_text, which wrote the matrix file whose path is passed here.
            fold.signal = evaluate_signal_fold(path, signal_path, train, test, request.signal_settings,
                                               request.settings.min_len, request.settings.max_len, request.threads);
            if (!fold.signal->error.empty()) {
                result.error = fold.signal->error;
                return result;
            }
        }
        // Computed once per fold, from the training records only, and shared by all curve points;
        // the held-out file has no part in choosing the level.
        const std::vector<std::int32_t> best = request.curve_shares.empty()
            ? std::vector<std::int32_t>{}
            : globular_best_scores(trained, train, request.settings.min_len, request.settings.max_len,
                                   request.threads);
        for (double share : request.curve_shares) {
            trained_matrices shifted = trained;
            // Each scale is derived from the unshifted matrices, not from the previous point, so
            // the order of the shares does not matter.
            shifted.background_scale = scale_for_shift(trained, level_shift(best, share));
            if (std::string unusable = check_trained_matrices(shifted); !unusable.empty()) {
                result.error = "holding out " + base_name(request.files[f]) + ", calibration share " +
                               general_number(share) + ": " + unusable;
                return result;
            }
            curve_point point{share, {}};
            const std::string& curve_path = written.curve;
            // All points of a fold use one path, so the file left behind is that of the last
            // share.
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

evaluation_rates mean_rates(const std::vector<evaluation_totals>& folds) {
    evaluation_rates mean;
    for (const auto& t : folds) {
        const evaluation_rates r = rates_of(t);
        // Each fold weighs the same whatever its size: recalls of 1.0 and 0.5 give 0.75 even if
        // the first fold has far fewer helices. With no folds the loop does not run, so nothing is
        // divided by zero.
        mean.recall += r.recall / static_cast<double>(folds.size());
        mean.precision += r.precision / static_cast<double>(folds.size());
        mean.qok += r.qok / static_cast<double>(folds.size());
        mean.topology += r.topology / static_cast<double>(folds.size());
        mean.globular_fp += r.globular_fp / static_cast<double>(folds.size());
        mean.signal_fp += r.signal_fp / static_cast<double>(folds.size());
    }
    return mean;
}


}  // namespace quilon::tools
