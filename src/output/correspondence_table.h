// Section 2 of the report: helices of both orientations that occupy the same stretch,
// side by side, with marks for the orientation that scores clearly better.
#pragma once

#include <cstddef>

#include "output/report.h"

namespace quilon {

void write_correspondence_table(text_file& report, const report_inputs& inputs);
// io_index / oi_index are 1-based list entries; 0 leaves that half of the row empty.
void write_correspondence_row(text_file& report, const helix_candidates& candidates,
                              std::size_t io_index, std::size_t oi_index);

}  // namespace quilon
