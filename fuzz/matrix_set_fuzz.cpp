// The matrix set with its log-odds conversion: the input is the matrix file. Runs in a
// child, as the section reader may stop fatally.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "harness.h"
#include "matrix_checks.h"

namespace {

std::vector<std::string> error_lines() {
    std::vector<std::string> lines;
    for (const quilon::matrix_section& section : quilon::matrix_sections)
        lines.push_back("error in " + std::string(section.name));
    return lines;
}

// Counts the sections whose read or conversion failed, as the loader reports them: a
// refused background counts once.
std::size_t failed_sections(const quilon::matrix_load_status& status) {
    std::array<bool, quilon::section_count> failed{};
    for (std::size_t s = 0; s < quilon::section_count; ++s) {
        if (status.read[s] != 0) failed[s] = true;
        if (status.conversion[s] == quilon::background_invalid) failed[0] = true;
        else if (status.conversion[s] != 0) failed[s] = true;
    }
    return static_cast<std::size_t>(std::count(failed.begin(), failed.end(), true));
}

// In the child: loads the set and prints the number of sections it counts as failed.
void load_the_set(std::string_view input) {
    using namespace quilon;
    fuzz::write_work_file("matrix.tab", input);
    console con;
    open_console(con);
    const auto matrices = std::make_unique<matrix_set>();
    const matrix_load_status status = load_matrix_set_status(con, "matrix.tab", *matrices);
    bool all_good = true;
    for (std::size_t s = 0; s < section_count; ++s) {
        const score_matrix& m = (*matrices).*matrix_sections[s].record;
        if (status.read[s] != 0 || status.conversion[s] != 0) all_good = false;
        if (s == 0) continue;
        if (status.conversion[s] != 0) fuzz::require(fuzz::is_missing_record(m), "a refused matrix is not left missing");
        else fuzz::require(fuzz::fits_table(m) || fuzz::is_missing_record(m), "a converted matrix does not fit the table");
        fuzz::require(fuzz::finite_table(m), "a converted matrix holds a non-finite value");
    }
    fuzz::require(status.ok == all_good, "the verdict differs from the section statuses");
    std::printf("%zu\n", failed_sections(status));
    std::fflush(stdout);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quilon::fuzz::start_stage_server(load_the_set);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quilon;
    const fuzz::child_end end = fuzz::run_in_child(std::string_view(reinterpret_cast<const char*>(data), size));
    if (end.exit_status != 0) {
        fuzz::require(fuzz::is_fatal_line(end.err, "quilon"), "a fatal stop without its one line", end);
        return 0;
    }
    fuzz::require(end.err.empty(), "the matrix set wrote to standard error", end);
    // The loader's lines, then the count the child printed.
    const std::size_t count_at = end.out.rfind('\n', end.out.size() - 2);
    const std::string lines = count_at == std::string::npos ? std::string() : end.out.substr(0, count_at + 1);
    const std::string count = end.out.substr(count_at == std::string::npos ? 0 : count_at + 1);
    fuzz::require(fuzz::only_lines_from(lines, error_lines()), "a console line other than the section error lines", end);
    fuzz::require(std::to_string(std::count(lines.begin(), lines.end(), '\n')) + "\n" == count,
                  "not one error line per failed section", end);
    return 0;
}
