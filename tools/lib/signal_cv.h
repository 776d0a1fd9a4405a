// The cross-validated figures with --signal-peptides beside the plain ones.
#pragma once

#include <string>

#include "eval_cv.h"

namespace quilon::tools {

// Each fold with the switch, the means of the folds, their change against the plain
// mode, and the folds pooled; empty when no fold was scored with the switch.
std::string signal_cv_text(const cv_result& result);

// The helix figures with the switch as rows of the cross-validation table, marked
// "signal" in its first column.
std::string signal_cv_tsv(const cv_result& result);

}  // namespace quilon::tools
