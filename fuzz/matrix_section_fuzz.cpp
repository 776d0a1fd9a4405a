// The matrix section reader: the input is the matrix file; every one of the seven tags is
// read from it. The reader may stop fatally (a file that ends inside the headers), so each
// input runs in a child.
#include <memory>

#include "harness.h"
#include "matrix_checks.h"

namespace {

void read_every_section(std::string_view input) {
    using namespace quilon;
    fuzz::write_work_file("matrix.tab", input);
    console con;
    open_console(con);
    for (const matrix_section& section : matrix_sections) {
        // On the heap, so that a store past the table meets a red zone.
        const auto record = std::make_unique<score_matrix>();
        const std::int32_t status = read_matrix_section(con, *record, section_tag(section.name), "matrix.tab");
        fuzz::check_read_section(status, *record);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quilon::fuzz::start_stage_server(read_every_section);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quilon;
    const fuzz::child_end end = fuzz::run_in_child(std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::require(end.out.empty(), "the section reader wrote to standard output", end);
    if (end.exit_status == 0) fuzz::require(end.err.empty(), "the section reader wrote to standard error", end);
    else fuzz::require(fuzz::is_fatal_line(end.err, "quilon"), "a fatal stop without its one line", end);
    return 0;
}
