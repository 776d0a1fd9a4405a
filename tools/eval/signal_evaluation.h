// Scoring the prediction with signal peptides found first and left out of the helix
// search: the helices as the plain evaluation scores them, and the calls themselves
// against the labels (a run of S at the start of the labels is a signal peptide).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/topology_scoring.h"
#include "quilon.h"
#include "common/signal_training.h"

namespace quilon::tools {

// Within this many residues a predicted cleavage site counts as right.
inline constexpr std::int32_t site_tolerance = 3;

struct signal_totals {
    std::int32_t globular_signal = 0;  // globular records with a signal peptide
    std::int32_t globular_detected = 0;
    std::int32_t membrane_signal = 0;  // membrane records (either kind) with one
    std::int32_t membrane_detected = 0;
    std::int32_t site_exact = 0;       // of all records with one
    std::int32_t site_near = 0;        // within site_tolerance
    std::int32_t globular_without = 0;  // globular records without one
    std::int32_t globular_called = 0;
    std::int32_t membrane_without = 0;  // alpha-helical membrane records without an S label
    std::int32_t membrane_called = 0;
    std::int32_t resolved_without = 0;  // ... of them, those whose start is resolved
    std::int32_t resolved_called = 0;
};

struct signal_rates {
    double detected = 0;         // of all records with a signal peptide
    double globular_detected = 0;
    double site_exact = 0;       // of all records with one
    double site_near = 0;
    double site_near_detected = 0;  // of the detected ones
    double globular_false = 0;   // globular records without one given one
    double membrane_false = 0;
    double resolved_false = 0;
};

void add_signal_call(signal_totals& totals, const topology_record& record, const signal_peptide_call& call);
// The same for a signal peptide of `called` residues (0: none called).
void add_signal_length(signal_totals& totals, const topology_record& record, std::int32_t called);
signal_totals sum_signal_totals(const std::vector<signal_totals>& parts);
signal_rates signal_rates_of(const signal_totals& totals);

struct signal_evaluation {
    std::vector<record_outcome> outcomes;  // the helices, in record order
    signal_totals signal;
};

// Predicts every record (residues upper-cased) with the signal-peptide test first; beta
// barrels are left out of the helices as in the plain evaluation.
signal_evaluation evaluate_with_signal_peptides(const matrix_set& matrices, const signal_peptide_model& model,
                                                const std::vector<topology_record>& records, std::int32_t min_len,
                                                std::int32_t max_len, unsigned threads);

struct signal_fold {
    evaluation_totals totals;  // the helices with the switch
    signal_totals signal;
    std::string error;
};

// Trains the signal-peptide model on `train`, writes it to signal_path and reads it back
// as the tools read it, loads the fold's matrix file and scores `test` with the switch.
signal_fold evaluate_signal_fold(const std::string& matrix_path, const std::string& signal_path,
                                 const std::vector<topology_record>& train, const std::vector<topology_record>& test,
                                 const signal_train_settings& settings, std::int32_t min_len, std::int32_t max_len,
                                 unsigned threads);

// Human-readable figures of the calls.
std::string signal_totals_text(const signal_totals& totals);

}  // namespace quilon::tools
