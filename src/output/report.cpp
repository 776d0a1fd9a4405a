#include "output/report.h"

#include "output/correspondence_table.h"
#include "output/report_helices.h"
#include "output/topology_report.h"

namespace quilon {

void write_report(text_file& report, const report_inputs& inputs) {
    write_report_helices(report, inputs);
    write_correspondence_table(report, inputs);
    write_topology_models(report, inputs);
}

}  // namespace quilon
