// The matrix section reader: the input is the matrix file; every one of the seven tags is
// read from it in a child (the reader may stop fatally: a file that ends inside the
// headers), from the file opened anew and from its bytes read once, which prints each
// record. The fuzzer compares them with a plain reading of the section rules.
#include <unistd.h>

#include <memory>

#include "harness.h"
#include "matrix_checks.h"
#include "matrix_reference.h"

namespace {

void print(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(1, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void read_every_section(std::string_view input) {
    using namespace quilon;
    fuzz::write_work_file("matrix.tab", input);
    console con;
    open_console(con);
    const matrix_text text = read_matrix_text(con, "matrix.tab");
    for (const matrix_section& section : matrix_sections) {
        // On the heap, so that a store past the table meets a red zone.
        const auto reopened = std::make_unique<score_matrix>();
        const std::int32_t status = read_matrix_section(con, *reopened, section_tag(section.name), "matrix.tab");
        fuzz::check_read_section(status, *reopened);
        print(fuzz::reference::describe(*reopened, status));
        const auto held = std::make_unique<score_matrix>();
        const std::int32_t held_status = read_matrix_section(text, *held, section_tag(section.name));
        print(fuzz::reference::describe(*held, held_status));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quilon::fuzz::start_stage_server(read_every_section);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quilon;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const fuzz::child_end end = fuzz::run_in_child(file);
    std::string expected;
    int stop = 0;
    try {
        for (const matrix_section& section : matrix_sections) {
            const fuzz::reference::section_reading r = fuzz::reference::read_section(file, section_tag(section.name));
            expected += fuzz::reference::describe(r.record, r.status);
            expected += fuzz::reference::describe(r.record, r.status);  // the held bytes read alike
        }
    } catch (const fuzz::model_stop& s) {
        stop = s.code;
    }
    fuzz::require(end.out == expected, "a section differs from the rules' reading", end);
    if (stop == 0) {
        fuzz::require(end.exit_status == 0 && end.err.empty(), "a fatal stop where the rules read on", end);
        return 0;
    }
    fuzz::require(end.exit_status == fatal_exit_status, "no fatal stop where the rules stop", end);
    fuzz::require(fuzz::is_fatal_line(end.err, "quilon"), "a fatal stop without its one line", end);
    const std::string code = " (error #" + std::to_string(stop) + " at ";
    fuzz::require(end.err.find(code) != std::string::npos, "a fatal stop with another code than the rules'", end);
    return 0;
}
