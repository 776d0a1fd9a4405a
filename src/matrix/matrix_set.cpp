// The matrix set: the background frequencies and six count matrices of one matrix file,
// the counts turned into natural-logarithm odds.
#include <cmath>

#include "matrix/matrix_section.h"
#include "matrix/matrix_set.h"
#include "text/text_output.h"

namespace quilon {
namespace {

// Loads a matrix file in two passes: the first reads all seven sections in table order, the second
// turns the counts of the six matrices after the background into log-odds in place. The background
// therefore has to be read before a matrix is converted, and it is never converted itself. The
// public loaders differ in where the bytes come from and share one template that takes the section
// reader as a callable. Failures travel as status codes, and a refused conversion empties its
// record.
constexpr std::size_t background_index = 0;

// Column 0 is left out because it holds the row mean, not a count.
double position_sum(const score_matrix& m, int i) {
    double sum = 0;
    for (int j = 1; j <= m.letter_count; ++j) sum += m.values[i][j];
    return sum;
}

bool finite_positive(double value) { return std::isfinite(value) && value > 0; }

// The frequency a letter is divided by, or 0 for a background that cannot give one.
double background_frequency(const score_matrix& background, char letter) {
    // A longer alphabet could give an index past the last column; the 0 returned here becomes
    // background_invalid in the caller. A letter not listed has index 0 and so gets the mean in
    // column 0.
    if (background.alphabet.size() > static_cast<std::size_t>(max_letters)) return 0;
    return background.values[1][letter_index(background.alphabet, letter)];
}

// Converts window position i of m in place; m must have passed check_counts.
std::int32_t convert_position(score_matrix& m, int i, const score_matrix& background) {
    // Taken before the loop, which overwrites the counts it is summed from.
    const double sum = position_sum(m, i);
    for (int j = 1; j <= m.letter_count; ++j) {
        double share = m.values[i][j];
        // A zero count would give a logarithm of minus infinity, so it is replaced first. With a
        // sum of 50 the share becomes 1/50 = 0.02, and the division below makes it 0.0004; a count
        // of 5 gives 5/50 = 0.1.
        if (share == 0) share = 1 / sum;
        share /= sum;
        const double frequency = background_frequency(background, m.alphabet[j - 1]);
        if (!finite_positive(frequency)) return background_invalid;
        // A share of 0.1 against a frequency of 0.05 gives ln 2, about 0.693; a letter rarer than
        // its background comes out negative.
        m.values[i][j] = std::log(share / frequency);
        if (!std::isfinite(m.values[i][j])) return log_odds_non_finite;
    }
    // The mean is rebuilt from the log-odds, since column 0 still held the mean of the counts.
    m.values[i][0] = 0;
    for (int j = 1; j <= m.letter_count; ++j) m.values[i][0] += m.values[i][j] / m.letter_count;
    return 0;
}

std::int32_t convert(score_matrix& m, const score_matrix& background) {
    // Must come first: it bounds the indices and rules out a zero sum before anything is divided.
    if (const std::int32_t refusal = check_counts(m); refusal != 0) return refusal;
    for (int i = 1; i <= m.positions; ++i)
        if (const std::int32_t refusal = convert_position(m, i, background); refusal != 0) return refusal;
    return 0;
}

void write_error_line(console& con, std::string_view name) {
    write_text(con.output, "error in ");
    write_text(con.output, name);
    write_line_end(con.output);
}

// Reads the seven sections with read_section(record, tag), writes the error line of each
// failed one, and converts the six count matrices.
template <typename ReadSection>
matrix_load_status load_sections(console& con, matrix_set& matrices, ReadSection read_section) {
    matrix_load_status status;
    for (std::size_t s = 0; s < section_count; ++s) {
        const matrix_section& section = matrix_sections[s];
        status.read[s] = read_section(matrices.*section.record, section_tag(section.name));
        if (status.read[s] != 0) write_error_line(con, section.name);
    }
    // A section whose read failed already has its line; a faulty background gets one line,
    // however many matrices look it up.
    std::array<bool, section_count> reported{};
    for (std::size_t s = 0; s < section_count; ++s) reported[s] = status.read[s] != 0;
    const score_matrix& background = matrices.*matrix_sections[background_index].record;
    for (std::size_t s = 1; s < section_count; ++s) {
        // A section whose read failed is converted too, with whatever its record holds; its read
        // status alone already keeps ok false.
        status.conversion[s] = to_log_odds(matrices.*matrix_sections[s].record, background);
        if (status.conversion[s] == 0) continue;
        // If all six matrices meet a bad frequency, the first writes the aa_freq line and sets its
        // flag, and the other five stay silent.
        const std::size_t at_fault = status.conversion[s] == background_invalid ? background_index : s;
        if (!reported[at_fault]) write_error_line(con, matrix_sections[at_fault].name);
        reported[at_fault] = true;
    }
    status.ok = true;
    for (std::size_t s = 0; s < section_count; ++s)
        if (status.read[s] != 0 || status.conversion[s] != 0) status.ok = false;
    return status;
}

}  // namespace

std::int32_t check_counts(const score_matrix& m) {
    if (const std::int32_t refusal = check_shape(m); refusal != 0) return refusal;
    for (int i = 1; i <= m.positions; ++i) {
        for (int j = 1; j <= m.letter_count; ++j)
            if (!std::isfinite(m.values[i][j]) || m.values[i][j] < 0) return counts_invalid;
        // Finite counts can still add up to infinity, so the sum is tested as well as each count.
        if (m.letter_count > 0 && !finite_positive(position_sum(m, i))) return counts_zero_sum;
    }
    return 0;
}

std::int32_t to_log_odds(score_matrix& matrix, const score_matrix& background) {
    const std::int32_t status = convert(matrix, background);
    // A refusal may come after some positions were already converted, so the whole record is
    // cleared rather than left half counts, half log-odds. The caller's counts are lost.
    if (status != 0) matrix = score_matrix{};
    return status;
}

matrix_load_status load_matrix_set_status(console& con, std::string_view file_name,
                                          matrix_set& matrices) {
    // Standard input goes on from section to section: it cannot be read again.
    if (names_standard_stream(file_name))
        return load_sections(con, matrices, [&](score_matrix& target, std::string_view tag) {
            return read_matrix_section(con, target, tag, file_name);
        });
    return load_matrix_text_status(con, read_matrix_text(con, file_name), matrices);
}

matrix_load_status load_matrix_text_status(console& con, const matrix_text& text, matrix_set& matrices) {
    return load_sections(con, matrices, [&](score_matrix& target, std::string_view tag) {
        return read_matrix_section(text, target, tag);
    });
}

bool load_matrix_set(console& con, std::string_view file_name, matrix_set& matrices) {
    return load_matrix_set_status(con, file_name, matrices).ok;
}

bool load_matrix_file(std::string_view file_name, int message_fd, matrix_set& matrices) {
    console con;
    open_console(con, 0, message_fd, 2);
    return load_matrix_set(con, file_name, matrices);
}

std::string matrix_file_bytes(std::string_view file_name) {
    console con;
    open_console(con);
    const matrix_text text = read_matrix_text(con, file_name);
    return {text.bytes.begin(), text.bytes.end()};
}

bool load_matrix_bytes(std::string_view bytes, std::string_view file_name, int message_fd, matrix_set& matrices) {
    console con;
    open_console(con, 0, message_fd, 2);
    const matrix_text text{cut_text(file_name), std::vector<char>(bytes.begin(), bytes.end())};
    return load_matrix_text_status(con, text, matrices).ok;
}

}  // namespace quilon
