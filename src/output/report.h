// The prediction report: head and helix list, correspondence table, topology models,
// each in plain text or as an HTML fragment.
#pragma once

#include <cstdint>
#include <string_view>

#include "prediction/correspondence.h"
#include "prediction/helix.h"
#include "prediction/topology_model.h"
#include "run/text_io.h"

namespace quilon {

struct report_inputs {
    bool html_output = false;
    std::string_view seq_file_name;
    std::string_view residues;  // the sequence as loaded (its first `length` bytes)
    std::int64_t length = 0;
    std::int32_t min_len = 0;
    std::int32_t max_len = 0;
    const helix_candidates& candidates;
};

void write_report_helices(text_file& report, const report_inputs& inputs);
void write_correspondence_table(text_file& report, const report_inputs& inputs);
// io_index / oi_index are 1-based list entries; 0 leaves that half of the row empty.
void write_correspondence_row(text_file& report, const helix_candidates& candidates,
                              std::size_t io_index, std::size_t oi_index);
void write_topology_models(text_file& report, const report_inputs& inputs);
void write_model(text_file& report, const topology_model& model);

}  // namespace quilon
