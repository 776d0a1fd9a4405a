// A second reading of one matrix section, written straight from the section rules over the
// model of text input; the section target compares the program's reader with it. It refuses
// a section that cannot be held, and one with a value that is not finite, at the same steps as
// the program: the shape after the search for "begin", the values after the end line.
#pragma once

#include <cmath>

#include "matrix/matrix_section.h"
#include "matrix/matrix_set.h"
#include "text/number_text.h"
#include "text_model.h"

namespace quilon::fuzz::reference {

struct section_reading {
    score_matrix record;
    std::int32_t status = 0;
};

inline std::string section_line(text_model& f) {
    std::string line = f.read_line();
    f.skip_line();
    return line.empty() ? std::string(" ") : line;
}

inline std::string section_token(text_model& f, char separator, std::size_t capacity) {
    std::string token;
    for (;;) {
        const char c = f.read_char();
        if (c == separator) return token;
        if (token.size() < capacity) token += c;
        if (f.at_line_end()) return token;
    }
}

inline std::int32_t int_token(text_model& f) { return text_to_int(section_token(f, ' ', 255).substr(0, 80)); }

// Reads the section whose tag line begins with `tag`; throws model_stop where the rules stop.
inline section_reading read_section(std::string_view data, std::string_view tag) {
    text_model f{data};
    section_reading r;
    score_matrix& m = r.record;
    const auto begins = [](std::string_view line, std::string_view text) { return line.substr(0, text.size()) == text; };
    std::string line = section_line(f);
    for (;;) {
        while (!begins(line, "[") && !f.at_file_end()) line = section_line(f);
        if (f.at_file_end()) return r.status = section_tag_missing, r;
        if (begins(line, tag)) break;
        line = section_line(f);
    }
    if (!begins(section_line(f), "matrix")) return r.status = section_no_matrix_line, r;
    m.positions = int_token(f);
    f.skip_line();
    m.letter_count = int_token(f);
    f.skip_line();
    m.label1 = section_token(f, ' ', label_capacity);
    f.skip_line();
    m.label2 = section_token(f, ' ', label_capacity);
    f.skip_line();
    m.alphabet = section_token(f, ' ', alphabet_capacity);
    f.skip_line();
    const char separator = f.read_char();
    f.skip_line();
    m.anchor = int_token(f);
    f.skip_line();
    line = section_line(f);
    while (!begins(line, "begin") && !f.at_file_end()) line = section_line(f);
    std::int32_t errors = f.at_file_end() ? 100 : 0;
    const bool holdable = m.positions <= max_positions && m.letter_count <= max_letters &&
                          (m.letter_count <= 0 || m.alphabet.size() >= static_cast<std::size_t>(m.letter_count));
    if (!holdable) {
        const std::int32_t refusal = m.positions > max_positions ? section_bad_positions
                                     : m.letter_count > max_letters ? section_bad_letter_count
                                                                                            : section_short_alphabet;
        return section_reading{score_matrix{}, refusal};
    }
    for (int j = 1; j <= m.letter_count; ++j) {
        for (int i = 1; i <= m.positions; ++i)
            if (!f.at_file_end()) m.values[i][j] = text_to_real(section_token(f, separator, 255).substr(0, 80));
        if (f.at_file_end()) ++errors;
        else f.skip_line();
    }
    for (int i = 1; i <= m.positions; ++i) {
        m.values[i][0] = 0;
        for (int j = 1; j <= m.letter_count; ++j) m.values[i][0] += m.values[i][j] / m.letter_count;
    }
    if (!f.at_file_end()) line = section_line(f);
    for (int i = 1; i <= m.positions; ++i)
        for (int j = 0; j <= m.letter_count; ++j)
            if (!std::isfinite(m.values[i][j])) return section_reading{score_matrix{}, section_non_finite};
    if (!begins(line, "end")) return r.status = section_no_end_line, r;
    r.status = errors == 0 ? section_read : errors + 2;
    return r;
}

// The record and status as one text, values in hexadecimal so that no bit is lost.
inline std::string describe(const score_matrix& m, std::int32_t status) {
    std::string text = "status " + std::to_string(status) + " positions " + std::to_string(m.positions) +
                       " letters " + std::to_string(m.letter_count) + " anchor " + std::to_string(m.anchor) +
                       "\nlabel1 " + m.label1 + "\nlabel2 " + m.label2 + "\nalphabet " + m.alphabet + "\n";
    char number[64];
    for (int i = 1; i <= max_positions; ++i)
        for (int j = 0; j <= max_letters; ++j) {
            std::snprintf(number, sizeof number, "%a ", m.values[i][j]);
            text += number;
        }
    return text + "\n";
}

}  // namespace quilon::fuzz::reference
