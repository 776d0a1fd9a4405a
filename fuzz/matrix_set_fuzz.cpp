// The matrix set with its log-odds conversion: the input is the matrix file. Runs in a
// child, as the section reader may stop fatally.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "harness.h"
#include "matrix_checks.h"
#include "matrix_reference.h"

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

// The conversion by the rules, from the records as read: each count over the sum of its
// window position (a zero count taken as 1/S first), divided by the letter's background
// frequency (the mean frequency for a letter the background lacks), its natural logarithm;
// column 0 the mean. Refused, and left as a missing one, as the program refuses: a shape the
// table cannot hold, a negative or non-finite count, a position without a positive finite sum,
// a frequency that is not finite and positive, a logarithm that is not finite.
std::int32_t reference_conversion(quilon::score_matrix& m, const quilon::score_matrix& background) {
    using namespace quilon;
    const auto refuse = [&m](std::int32_t status) {
        m = score_matrix{};
        return status;
    };
    if (const std::int32_t shape = check_shape(m); shape != 0) return refuse(shape);
    std::array<double, max_positions + 1> sums{};
    for (int i = 1; i <= m.positions; ++i) {
        for (int j = 1; j <= m.letter_count; ++j) {
            if (!std::isfinite(m.values[i][j]) || m.values[i][j] < 0) return refuse(counts_invalid);
            sums[i] += m.values[i][j];
        }
        if (m.letter_count > 0 && !(std::isfinite(sums[i]) && sums[i] > 0)) return refuse(counts_zero_sum);
    }
    for (int i = 1; i <= m.positions; ++i) {
        for (int j = 1; j <= m.letter_count; ++j) {
            const double share = (m.values[i][j] == 0 ? 1 / sums[i] : m.values[i][j]) / sums[i];
            const std::size_t k = background.alphabet.find(m.alphabet[j - 1]);
            const bool usable = background.alphabet.size() <= static_cast<std::size_t>(max_letters);
            const double frequency = !usable ? 0 : background.values[1][k == std::string::npos ? 0 : k + 1];
            if (!(std::isfinite(frequency) && frequency > 0)) return refuse(background_invalid);
            m.values[i][j] = std::log(share / frequency);
            if (!std::isfinite(m.values[i][j])) return refuse(log_odds_non_finite);
        }
        m.values[i][0] = 0;
        for (int j = 1; j <= m.letter_count; ++j) m.values[i][0] += m.values[i][j] / m.letter_count;
    }
    return 0;
}

// In the child: loads the set and prints the number of sections it counts as failed.
void load_the_set(std::string_view input) {
    using namespace quilon;
    fuzz::write_work_file("matrix.tab", input);
    console con;
    open_console(con);
    const auto matrices = std::make_unique<matrix_set>();
    const auto as_read = std::make_unique<matrix_set>();
    std::array<std::int32_t, section_count> read_status{};
    for (std::size_t s = 0; s < section_count; ++s)
        read_status[s] = read_matrix_section(con, (*as_read).*matrix_sections[s].record,
                                             section_tag(matrix_sections[s].name), "matrix.tab");
    const matrix_load_status status = load_matrix_set_status(con, "matrix.tab", *matrices);
    fuzz::require(status.read == read_status, "the set reads its sections differently");
    bool all_good = true;
    for (std::size_t s = 0; s < section_count; ++s) {
        const score_matrix& m = (*matrices).*matrix_sections[s].record;
        if (status.read[s] != 0 || status.conversion[s] != 0) all_good = false;
        if (s == 0) continue;
        score_matrix expected = (*as_read).*matrix_sections[s].record;
        const std::int32_t conversion = reference_conversion(expected, as_read->aa_freq);
        fuzz::require(status.conversion[s] == conversion, "a conversion status differs from the rules'");
        fuzz::require(fuzz::reference::describe(m, 0) == fuzz::reference::describe(expected, 0),
                      "a converted matrix differs from the rules' conversion");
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
