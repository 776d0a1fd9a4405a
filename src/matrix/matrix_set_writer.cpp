// The writer of the matrix file, beside its reader: a title line and free notes, then the
// seven sections in the order they are read, each in the layout read_matrix_section reads.
#include <charconv>
#include <string>

#include "quilon.h"

namespace quilon {
namespace {

// Seventeen significant digits give back every double exactly; to_chars writes them as
// printf's "%.17g" does in the "C" locale, whatever locale the process runs under.
void append_value(std::string& out, double value) {
    char digits[40];
    const auto [end, failure] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 17);
    (void)failure;  // 40 bytes hold every double at this precision
    out.append(digits, end);
}

void append_section(std::string& out, std::string_view tag, std::string_view comment, const score_matrix& m) {
    out += '[';
    out += tag;
    out += "] ";
    out += comment;
    out += "\nmatrix\n";
    out += std::to_string(m.positions) + " window positions\n";
    out += std::to_string(m.letter_count) + " letters\n";
    out += m.label1 + "\n" + m.label2 + "\n" + m.alphabet + "\n";
    out += "\tvalues separated by tabs\n";
    out += std::to_string(m.anchor) + " anchor: the window position on the scored residue\n";
    out += "one line per letter, one value per window position\nbegin\n";
    for (int letter = 1; letter <= m.letter_count && letter <= max_letters; ++letter) {
        for (int position = 1; position <= m.positions && position <= max_positions; ++position) {
            if (position > 1) out += '\t';
            append_value(out, m.values[static_cast<std::size_t>(position)][static_cast<std::size_t>(letter)]);
        }
        out += '\n';
    }
    out += "end\n\n";
}

}  // namespace

void write_matrix_set(std::string& out, const matrix_set& counts, const matrix_file_notes& notes) {
    out += "Quilon matrix file\n";
    for (const std::string& line : notes.head) out += line + "\n";
    out += '\n';
    for (std::size_t s = 0; s < section_count; ++s)
        append_section(out, matrix_sections[s].name, notes.comments[s], counts.*matrix_sections[s].record);
}

}  // namespace quilon
