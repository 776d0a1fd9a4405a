// The cross-validated figures as text and as tab-separated values, with --signal-peptides
// the figures of the switch beside the plain ones.
#pragma once

#include <string>

#include "eval/cross_validation.h"

namespace quilon::tools {

std::string cv_text(const cv_result& result);
// "mean of the folds: Qok ..., with SP ..." and its line end.
std::string mean_rates_line(const std::vector<evaluation_totals>& folds);
std::string cv_tsv(const cv_result& result);

}  // namespace quilon::tools
