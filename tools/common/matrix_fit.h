// A discriminative fit of the six matrices against the program's own decision rule.
// Starting from counted matrices, the log-odds weights are moved by subgradient steps on
// hinge losses over the candidates the prediction core finds in the training records:
// observed helices should score at least the significance threshold plus a margin in
// their own orientation and more than in the other one; candidates on globular and
// signal-peptide proteins and the false candidates of membrane proteins should stay a
// margin below it. Each window position keeps the form the file can express, a
// distribution over the letters divided by the background; one shared level (the
// background scale) moves every score.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/matrix_training.h"

namespace quilon::tools {

struct fit_settings {
    std::int32_t iterations = 100;    // 0: counting only
    double rate = 1.0;                // step on the weights
    double positive_margin = 150.0;   // hundredths above the threshold for an observed helix
    double negative_margin = 150.0;   // hundredths below it for anything else
    double orientation_margin = 100.0;
    double globular_weight = 1.0;     // loss weights of the example groups
    double signal_weight = 0.5;
    double membrane_weight = 1.0;
    double orientation_weight = 1.0;
    double regularization = 0.1;      // pull toward the counted weights
    std::int32_t center_slack = 2;    // an observed helix may be scored this far from its midpoint
    // Ties each matrix to its mirror image in the other orientation: window position i of
    // an inside-to-outside matrix and position L + 1 - i of the outside-to-inside one lie
    // at the same depth on the same side (centre with centre, N-terminal end with
    // C-terminal end), and share their weights.
    bool tie_mirrors = false;
    double smoothing = 0.1;           // pull of each window position toward its neighbours
    // Examples beyond this distance (hundredths) on the wrong side of the threshold are
    // left alone as out of reach; 0 keeps them all.
    double ramp = 0.0;
};

// Fits the weights of `trained` in place: each iteration predicts every training record
// with the current matrices and takes one subgradient step.
void fit_matrices(trained_matrices& trained, const std::vector<topology_record>& records, const fit_settings& settings,
                  std::int32_t min_len, std::int32_t max_len, unsigned threads);

std::vector<std::string> fit_settings_notes(const fit_settings& settings);

}  // namespace quilon::tools
