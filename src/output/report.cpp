/*
 * Writes the three report sections one after another into an open file, or into memory to return
 * the whole report as a string.
 */
#include "output/report.h"

#include "output/correspondence_table.h"
#include "output/report_helices.h"
#include "output/topology_report.h"
#include "text/text_output.h"

namespace quilon {

void write_report(text_file& report, const report_inputs& inputs) {
    write_report_helices(report, inputs);
    write_correspondence_table(report, inputs);
    write_topology_models(report, inputs);
}

// request.prediction must not be null, since it is dereferenced here without a check.
std::string prediction_report(const report_request& request) {
    text_file report;
    open_memory_write(report, "report");
    const report_inputs inputs{request.html, request.seq_file_name, request.residues,
                               static_cast<std::int64_t>(request.residues.size()), request.min_len, request.max_len,
                               *request.prediction};
    write_report(report, inputs);
    // The text is moved out before close_file is called.
    std::string text = std::move(report.stream->pending_output);
    close_file(report);
    return text;
}

}  // namespace quilon
