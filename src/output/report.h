// The prediction report: the head and helix list, the correspondence table and the
// topology models, each in plain text or as an HTML fragment. The writers only write
// what they are handed.
#pragma once

#include <cstdint>
#include <string_view>

#include "quilon.h"
#include "text/text_file.h"

namespace quilon {

struct report_inputs {
    bool html_output = false;
    std::string_view seq_file_name;
    std::string_view residues;  // the sequence as loaded (its first `length` bytes)
    std::int64_t length = 0;
    std::int32_t min_len = 0;
    std::int32_t max_len = 0;
    const sequence_prediction& prediction;
};

// The three sections, in their order, into the open report file.
void write_report(text_file& report, const report_inputs& inputs);

}  // namespace quilon
