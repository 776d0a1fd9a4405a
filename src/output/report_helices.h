// Head of the report and section 1: every candidate helix of both orientations.
#pragma once

#include "output/report.h"

namespace quilon {

void write_report_helices(text_file& report, const report_inputs& inputs);

}  // namespace quilon
