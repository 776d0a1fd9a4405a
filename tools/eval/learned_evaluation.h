// Scoring the learned model: its helices as the matrices' are scored, and its signal
// peptides as the signal-peptide calls are. With --cv each held-out file is scored with
// the model trained without it (training/train.sh writes them as
// DIR/fold<k>/topology_model.txt, k the file's place among the files, from 0).
#pragma once

#include <string>
#include <vector>

#include "quilon.h"
#include "common/topology_scoring.h"
#include "eval/signal_evaluation.h"

namespace quilon::tools {

struct learned_evaluation {
    std::vector<record_outcome> outcomes;  // the helices, in record order
    signal_totals signal;
};

// Predicts every record; beta barrels are left out of the helices as in the plain
// evaluation, and of the signal peptides.
learned_evaluation evaluate_learned(const learned_topology_model& model, const std::vector<topology_record>& records,
                                    unsigned threads);

// The helices of a decoded topology as the scoring takes them.
std::vector<predicted_helix> learned_helices(const decoded_topology& topology);

// DIR/fold<k>/topology_model.txt
std::string fold_model_path(const std::string& model_dir, std::size_t fold);

struct learned_fold {
    std::string held_out;  // the file name
    learned_evaluation evaluation;
};

// Each held-out fold, the mean of the folds, and the folds pooled.
std::string learned_cv_text(const std::vector<learned_fold>& folds);
// Each file, and with several files all of them together.
std::string learned_files_text(const std::vector<learned_fold>& files);
// A row per fold or file and one of them all, under pooled_label.
std::string learned_tsv(const std::vector<learned_fold>& folds, const std::string& pooled_label);

}  // namespace quilon::tools
