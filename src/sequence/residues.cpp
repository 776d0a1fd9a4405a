// Residue characters, upper case, and the appending of residues under the maximal length.
#include <algorithm>

#include "sequence/entry_reading_internal.h"

namespace quilon {

bool is_residue_char(char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    // Blanks, digits and CR fail the test. A '*' passes here, but nbrf_end cuts its line before
    // one.
    return c == '_' || c == '?' || c == '*' || c == '.' || c == '-';
}

char upcase_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

void append_residues(entry_reading& reading, std::string_view line) {
    std::string& residues = reading.result.residues;
    for (const char c : line) {
        if (!is_residue_char(c)) continue;
        // With a maximum of 3, "AB1CD" stores A, B and C, and D only sets the status, which
        // read_first_sequence turns into length 0.
        if (static_cast<std::int64_t>(residues.size()) < reading.max_length) residues.push_back(c);
        else reading.result.status = read_too_long;
    }
}

bool is_blank_line(std::string_view line) {
    // An empty line counts as blank; one holding a tab or CR does not.
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
}

bool begins_with(std::string_view line, std::string_view text) { return line.starts_with(text); }

bool contains(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

std::string title_after(std::string_view line, std::size_t cut) {
    // The size test comes first because substr throws when cut exceeds the length.
    return line.size() <= cut ? std::string() : cut_text(line.substr(cut));
}

}  // namespace quilon
