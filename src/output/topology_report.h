// Section 3 of the report: the two topology models, the preferred one first, with the
// verdict.
#pragma once

#include "output/report.h"

namespace quilon {

void write_topology_models(text_file& report, const report_inputs& inputs);
void write_model(text_file& report, const topology_model& model);

}  // namespace quilon
