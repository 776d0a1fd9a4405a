// The section reader of the matrix file: a tag line, eight header lines, free lines up to
// "begin", one table line per letter and an "end" line.
#include <cmath>

#include "matrix/score_matrix.h"

namespace quilon {
namespace {

constexpr std::size_t token_capacity = 255;
constexpr std::size_t number_prefix = 80;
constexpr std::int32_t missing_begin_errors = 100;

// Reads a line whole and moves to the next one; an empty line counts as one blank.
std::string next_line(text_file& f) {
    std::string line = read_line(f, text_capacity);
    skip_line(f);
    return line.empty() ? std::string(" ") : line;
}

std::string read_token(text_file& f, char separator, std::size_t capacity) {
    std::string token;
    for (;;) {
        const char c = read_char(f);
        if (c == separator) return token;
        if (token.size() < capacity) token.push_back(c);
        if (at_line_end(f)) return token;
    }
}

// Leaves the file after the first line that begins with the tag; false when there is no
// such line or only the last line of the file is one.
bool find_tag(text_file& f, std::string_view tag) {
    std::string line = next_line(f);
    for (;;) {
        while (!line.starts_with('[') && !at_file_end(f)) line = next_line(f);
        if (at_file_end(f)) return false;
        if (line.starts_with(tag)) return true;
        line = next_line(f);
    }
}

// Headers 2 to 8; returns the value separator of header 7.
char read_headers(text_file& f, score_matrix& m) {
    m.positions = read_int_token(f, ' ');
    skip_line(f);
    m.letter_count = read_int_token(f, ' ');
    skip_line(f);
    m.label1 = read_word_token(f, ' ', label_capacity);
    skip_line(f);
    m.label2 = read_word_token(f, ' ', label_capacity);
    skip_line(f);
    m.alphabet = read_word_token(f, ' ', alphabet_capacity);
    skip_line(f);
    const char separator = read_char(f);
    skip_line(f);
    m.anchor = read_int_token(f, ' ');
    skip_line(f);
    return separator;
}

// Returns the number of table lines that met the end of the file.
std::int32_t read_table(text_file& f, score_matrix& m, char separator) {
    std::int32_t cut_lines = 0;
    for (int j = 1; j <= m.letter_count; ++j) {
        for (int i = 1; i <= m.positions; ++i)
            if (!at_file_end(f)) m.values[i][j] = read_real_token(f, separator);
        if (at_file_end(f))
            ++cut_lines;
        else
            skip_line(f);
    }
    return cut_lines;
}

void set_row_means(score_matrix& m) {
    for (int i = 1; i <= m.positions; ++i) {
        m.values[i][0] = 0;
        for (int j = 1; j <= m.letter_count; ++j) m.values[i][0] += m.values[i][j] / m.letter_count;
    }
}

bool holds_non_finite(const score_matrix& m) {
    for (int i = 1; i <= m.positions; ++i)
        for (int j = 0; j <= m.letter_count; ++j)
            if (!std::isfinite(m.values[i][j])) return true;
    return false;
}

std::int32_t refuse(score_matrix& m, std::int32_t status) {
    m = score_matrix{};
    return status;
}

std::int32_t read_open_section(text_file& f, score_matrix& m, std::string_view tag) {
    if (!find_tag(f, tag)) return section_tag_missing;
    if (!next_line(f).starts_with("matrix")) return section_no_matrix_line;
    const char separator = read_headers(f, m);
    std::string line = next_line(f);
    while (!line.starts_with("begin") && !at_file_end(f)) line = next_line(f);
    std::int32_t errors = at_file_end(f) ? missing_begin_errors : 0;
    if (const std::int32_t refusal = check_shape(m); refusal != 0) return refuse(m, refusal);
    errors += read_table(f, m, separator);
    set_row_means(m);
    if (!at_file_end(f)) line = next_line(f);
    if (holds_non_finite(m)) return refuse(m, section_non_finite);
    if (!line.starts_with("end")) return section_no_end_line;
    return errors == 0 ? section_read : errors + 2;
}

}  // namespace

std::int32_t read_int_token(text_file& f, char separator) {
    return text_to_int(cut_text(read_token(f, separator, token_capacity), number_prefix));
}

double read_real_token(text_file& f, char separator) {
    return text_to_real(cut_text(read_token(f, separator, token_capacity), number_prefix));
}

std::string read_word_token(text_file& f, char separator, std::size_t capacity) {
    return read_token(f, separator, capacity);
}

std::int32_t check_shape(const score_matrix& m) {
    if (m.positions < 0 || m.positions > max_positions) return section_bad_positions;
    if (m.letter_count < 0 || m.letter_count > max_letters) return section_bad_letter_count;
    if (m.alphabet.size() < static_cast<std::size_t>(m.letter_count)) return section_short_alphabet;
    return section_read;
}

int letter_index(std::string_view alphabet, char c) {
    const std::size_t at = alphabet.find(c);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string section_tag(std::string_view name) {
    std::string tag;
    tag.reserve(name.size() + 2);
    tag.push_back('[');
    tag.append(name);
    tag.push_back(']');
    return tag;
}

std::int32_t read_matrix_section(console& con, score_matrix& target, std::string_view tag,
                                 std::string_view file_name) {
    text_file infile;
    open_read(con, infile, cut_text(file_name));
    const std::int32_t status = read_open_section(infile, target, cut_text(tag, label_capacity));
    close_file(infile);
    return status;
}

}  // namespace quilon
