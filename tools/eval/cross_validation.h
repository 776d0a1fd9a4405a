// Cross-validation over topology files: each file in turn is held out, the matrices are
// trained on the others, written as a matrix file, read back as the program reads it,
// and the held-out file is predicted and scored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/topology_scoring.h"
#include "eval/signal_evaluation.h"
#include "common/training_settings.h"

namespace quilon::tools {

// Writes the text to `path` and loads it with the program's reader; false when the
// file cannot be written or a section fails (the reader's lines go to standard error).
bool load_matrix_text(const std::string& text, const std::string& path, matrix_set& matrices);

struct curve_point {
    double share = 0.0;  // the calibration share on the training folds
    evaluation_totals totals;
};

struct fold_result {
    std::string held_out;
    evaluation_totals totals;
    std::vector<curve_point> curve;  // one point per requested share
    std::optional<signal_fold> signal;  // with signal peptides left out, when asked for
};

struct cv_request {
    std::vector<std::string> files;
    train_settings settings;
    std::vector<double> curve_shares;  // empty: no trade-off curve
    std::string matrix_dir;            // where the fold matrices are written
    unsigned threads = 1;
    bool signal_peptides = false;  // also score with a signal-peptide model of each fold
    signal_train_settings signal_settings;
};

struct cv_result {
    std::vector<fold_result> folds;
    std::string error;
};

// The files written into matrix_dir for fold f (0-based): its matrix file, its
// signal-peptide file and the matrix file of the trade-off curve.
struct fold_files {
    std::string matrix;
    std::string signal;
    std::string curve;
};
fold_files fold_file_paths(const std::string& matrix_dir, std::size_t fold);

cv_result cross_validate(const cv_request& request);

// Mean over the folds of each rate.
evaluation_rates mean_rates(const std::vector<evaluation_totals>& folds);

}  // namespace quilon::tools
