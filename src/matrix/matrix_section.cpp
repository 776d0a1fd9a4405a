// The section reader of the matrix file: a tag line, eight header lines, free lines up to
// "begin", one table line per letter and an "end" line.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "matrix/matrix_section.h"
#include "text/number_text.h"
#include "text/text_file.h"
#include "text/text_input.h"

namespace quilon {
namespace {

constexpr std::size_t number_prefix = 80;
constexpr std::int32_t missing_begin_errors = 100;

// Reads a line and moves to the next one; an empty line counts as one blank. Only its
// first `prefix` characters are kept, for a test of how the line begins: skipping the
// rest leaves the file where reading all of it would. (At an unfinished last line the two
// differ only in using up the one skip allowed there, and the reader never skips again
// once the file has ended.)
std::string next_line(text_file& f, std::size_t prefix) {
    std::string line = read_line(f, std::min(prefix, text_capacity));
    skip_line(f);
    return line.empty() ? std::string(" ") : line;
}

// Reads the characters of one token and hands each to `keep`, which holds as many as
// its target has room for: the token ends at the separator, which is consumed, or at a
// line end, which is not.
template <typename Keep>
void collect_token(text_file& f, char separator, Keep keep) {
    for (;;) {
        const char c = read_char(f);
        if (c == separator) return;
        keep(c);
        if (at_line_end(f)) return;
    }
}

// A number is converted from the first characters of its token only, so only those are
// kept, without taking memory.
struct number_token {
    std::array<char, number_prefix> chars;
    std::size_t size = 0;

    std::string_view view() const { return {chars.data(), size}; }
};

number_token read_number_token(text_file& f, char separator) {
    number_token token;
    collect_token(f, separator, [&token](char c) {
        if (token.size < token.chars.size()) token.chars[token.size++] = c;
    });
    return token;
}

bool is_plain_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

// A token of digits, sign, point and exponent that from_chars reads whole into a normal
// number or zero is read the same way by text_to_real: both round the decimal value
// correctly. Any other token (blanks, hexadecimal, infinity, a cut exponent, an underflow
// and so on) goes to text_to_real.
double token_to_real(std::string_view token) {
    const bool plain = !token.empty() && token.front() != '+' &&
                       std::all_of(token.begin(), token.end(), is_plain_number_char);
    double value = 0.0;
    if (plain) {
        const char* const end = token.data() + token.size();
        const auto [stop, error] = std::from_chars(token.data(), end, value);
        if (error == std::errc{} && stop == end && (std::isnormal(value) || value == 0.0)) return value;
    }
    return text_to_real(token);
}

// Leaves the file after the first line that begins with the tag; false when there is no
// such line or only the last line of the file is one.
bool find_tag(text_file& f, std::string_view tag) {
    const std::size_t prefix = std::max<std::size_t>(1, tag.size());
    std::string line = next_line(f, prefix);
    for (;;) {
        while (!line.starts_with('[') && !at_file_end(f)) line = next_line(f, prefix);
        if (at_file_end(f)) return false;
        if (line.starts_with(tag)) return true;
        line = next_line(f, prefix);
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
    constexpr std::string_view matrix_line = "matrix";
    constexpr std::string_view begin_line = "begin";
    constexpr std::string_view end_line = "end";
    if (!next_line(f, matrix_line.size()).starts_with(matrix_line)) return section_no_matrix_line;
    const char separator = read_headers(f, m);
    std::string line = next_line(f, begin_line.size());
    while (!line.starts_with(begin_line) && !at_file_end(f)) line = next_line(f, begin_line.size());
    std::int32_t errors = at_file_end(f) ? missing_begin_errors : 0;
    if (const std::int32_t refusal = check_shape(m); refusal != 0) return refuse(m, refusal);
    errors += read_table(f, m, separator);
    set_row_means(m);
    if (!at_file_end(f)) line = next_line(f, end_line.size());
    if (holds_non_finite(m)) return refuse(m, section_non_finite);
    if (!line.starts_with(end_line)) return section_no_end_line;
    return errors == 0 ? section_read : errors + 2;
}

}  // namespace

std::int32_t read_int_token(text_file& f, char separator) {
    return text_to_int(read_number_token(f, separator).view());
}

double read_real_token(text_file& f, char separator) {
    return token_to_real(read_number_token(f, separator).view());
}

std::string read_word_token(text_file& f, char separator, std::size_t capacity) {
    std::string word;
    collect_token(f, separator, [&word, capacity](char c) {
        if (word.size() < capacity) word.push_back(c);
    });
    return word;
}

std::int32_t check_shape(const score_matrix& m) {
    // A negative number of positions is a table of no columns (each table line is skipped),
    // a negative number of letters a table of no lines: both are read to their end line.
    if (m.positions > max_positions) return section_bad_positions;
    if (m.letter_count > max_letters) return section_bad_letter_count;
    if (m.letter_count > 0 && m.alphabet.size() < static_cast<std::size_t>(m.letter_count)) return section_short_alphabet;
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

matrix_text read_matrix_text(console& con, std::string_view file_name) {
    matrix_text text{cut_text(file_name), {}};
    text_file infile;
    open_read(con, infile, text.file_name);
    text.bytes = read_to_end(infile, max_matrix_file_bytes);
    close_file(infile);
    return text;
}

std::int32_t read_matrix_section(const matrix_text& text, score_matrix& target, std::string_view tag) {
    text_file infile;
    open_read_bytes(infile, text.file_name, text.bytes);
    const std::int32_t status = read_open_section(infile, target, cut_text(tag, label_capacity));
    close_file(infile);
    return status;
}

}  // namespace quilon
