/*
 * Turns three-line topology files into records whose labels use one reduced alphabet, and answers
 * questions about those labels. A file passes through open_lines and then read_bounded_line;
 * label_meaning rewrites each letter before classify_labels judges the whole string, so the order
 * of these two matters. Errors travel as text beside the records, and reading stops at the first
 * one. The segment helpers take 1-based inclusive positions but index strings from 0, hence their
 * offsets of one and two.
 */
#include "common/topology_records.h"

#include <cctype>
#include <filesystem>
#include <fstream>

namespace quilon::tools {

namespace {

bool is_helix_label(char c) { return c == 'H' || c == 'h'; }

// Lines are split at LF only, so a CRLF file leaves a CR here; on a label line it would otherwise
// be refused as an unknown letter.
std::string strip_cr(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string record_error(const std::string& path, std::size_t line_no, std::string_view what) {
    return path + ":" + std::to_string(line_no) + ": " + std::string(what);
}

// A letter as a message shows it: itself when printable, else its code ("\x00").
std::string shown_letter(char c) {
    // A plain char may be signed: without the cast a byte of 128 or more could index digits with a
    // negative number.
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7f) return std::string(1, c);
    static constexpr char digits[] = "0123456789abcdef";
    return std::string("\\x") + digits[code >> 4] + digits[code & 15];
}

}  // namespace

std::string line_too_long() { return "line longer than " + std::to_string(longest_record_line >> 20) + " MiB"; }

std::string open_lines(std::ifstream& in, const std::string& path) {
    std::error_code failure;
    // With the error_code overload a failed check does not throw; it counts as no directory, and
    // the open below reports the problem.
    if (std::filesystem::is_directory(path, failure)) return path + ": is a directory";
    in.open(path);
    return in ? "" : path + ": cannot be opened";
}

// Takes bytes straight from the stream buffer, so it must set eofbit itself. That bit makes the
// next call return end after a last line without LF: "a\nb" gives "a", "b", end, while "a\n" gives
// "a", end.
line_read read_bounded_line(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good()) return line_read::end;
    for (bool any = false;; any = true) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return any ? line_read::line : line_read::end;
        }
        if (c == '\n') return line_read::line;
        // Tested after the LF, so a line of exactly the longest length still passes. The byte
        // beyond it is already consumed and the rest of the line stays in the stream, so a caller
        // cannot simply read on.
        if (line.size() == longest_record_line) return line_read::too_long;
        line.push_back(static_cast<char>(c));
    }
}

char label_meaning(char label) {
    switch (label) {
        // The case of h and b is kept, because helix_segments tells touching helices apart by it.
        case 'H': case 'h': case 'B': case 'b': case 'S': case '1': case '2': case 'U': return label;
        case 's': return 'S';
        case 'u': return 'U';
        case 'I': return '1';
        case 'O': return '2';
        case 'M': return 'H';
        default: return '\0';
    }
}

// The order of the tests decides mixed records: one with both S and H is alpha_membrane, not
// globular_signal. The labels must already have gone through label_meaning, as M or s would not be
// found here.
record_kind classify_labels(std::string_view labels) {
    if (labels.find_first_of("Bb") != std::string_view::npos) return record_kind::beta_membrane;
    if (labels.find_first_of("Hh") != std::string_view::npos) return record_kind::alpha_membrane;
    if (labels.find('S') != std::string_view::npos) return record_kind::globular_signal;
    return record_kind::globular;
}

topology_file read_topology_file(const std::string& path) {
    topology_file result;
    std::ifstream in;
    if (result.error = open_lines(in, path); !result.error.empty()) return result;
    std::string header;
    std::size_t line_no = 0;
    const std::string too_long = line_too_long();
    for (line_read got; (got = read_bounded_line(in, header)) != line_read::end;) {
        ++line_no;
        if (got == line_read::too_long) {
            result.error = record_error(path, line_no, too_long);
            return result;
        }
        header = strip_cr(header);
        // Blank lines are skipped only where a header is due; directly after a header a blank line
        // is taken as the residues.
        if (header.empty()) continue;
        if (header[0] != '>') {
            result.error = record_error(path, line_no, "header line expected");
            return result;
        }
        std::string residues;
        std::string labels;
        const line_read residues_read = read_bounded_line(in, residues);
        const line_read labels_read =
            residues_read == line_read::line ? read_bounded_line(in, labels) : line_read::end;
        // Must come before the test for a short record: an overlong residue line also leaves
        // labels_read at end and would be reported as cut short.
        if (residues_read == line_read::too_long || labels_read == line_read::too_long) {
            result.error = record_error(path, line_no + (residues_read == line_read::too_long ? 1 : 2), too_long);
            return result;
        }
        if (labels_read == line_read::end) {
            result.error = record_error(path, line_no, "record cut short");
            return result;
        }
        line_no += 2;
        topology_record record{header.substr(1), strip_cr(residues), strip_cr(labels), record_kind::globular};
        if (record.residues.size() != record.labels.size()) {
            result.error = record_error(path, line_no, "labels and residues differ in length");
            return result;
        }
        for (char& label : record.labels) {
            const char meant = label_meaning(label);
            if (meant == '\0') {
                result.error = record_error(path, line_no, "label '" + shown_letter(label) + "' is not one of H h B b S 1 2 U");
                return result;
            }
            label = meant;
        }
        record.kind = classify_labels(record.labels);
        result.records.push_back(std::move(record));
    }
    return result;
}

topology_file read_topology_files(const std::vector<std::string>& paths) {
    topology_file all;
    for (const auto& path : paths) {
        topology_file one = read_topology_file(path);
        // Moved before the error is looked at, so the records ahead of a bad line survive; the
        // files after it are not read.
        for (auto& record : one.records) all.records.push_back(std::move(record));
        if (!one.error.empty()) {
            all.error = one.error;
            return all;
        }
    }
    return all;
}

// A run grows only while the position is adjacent and the letter has the same case: "HHhh1H" gives
// 1-2, 3-4 and 6-6. Index p - 2 is residue p - 1, and it exists because a run ending there was
// already found.
std::vector<segment> helix_segments(std::string_view labels) {
    std::vector<segment> helices;
    const auto n = static_cast<std::int32_t>(labels.size());
    for (std::int32_t p = 1; p <= n; ++p) {
        const char c = labels[static_cast<std::size_t>(p - 1)];
        if (!is_helix_label(c)) continue;
        const bool continues = !helices.empty() && helices.back().last == p - 1 &&
                               labels[static_cast<std::size_t>(p - 2)] == c;
        if (continues) {
            helices.back().last = p;
        } else {
            helices.push_back({p, p});
        }
    }
    return helices;
}

membrane_side side_of_label(char label) {
    if (label == '1') return membrane_side::inside;
    if (label == '2') return membrane_side::outside;
    return membrane_side::unknown;
}

// For segment 3-5 the label before is residue 2, at index 1, and the label after is residue 6, at
// index 5, which is s.last itself.
char label_before(std::string_view labels, const segment& s) {
    if (s.first < 2 || static_cast<std::size_t>(s.first - 1) > labels.size()) return '\0';
    return labels[static_cast<std::size_t>(s.first - 2)];
}

char label_after(std::string_view labels, const segment& s) {
    if (s.last < 0 || static_cast<std::size_t>(s.last) >= labels.size()) return '\0';
    return labels[static_cast<std::size_t>(s.last)];
}

// The helices must come from these same labels, as the first one's position is used as an index
// unchecked.
membrane_side n_terminal_side(std::string_view labels, const std::vector<segment>& helices) {
    if (helices.empty()) return membrane_side::unknown;
    const auto first = static_cast<std::size_t>(helices.front().first - 1);
    // The decrement inside the condition lets the unsigned index reach 0 without wrapping, and
    // skips the loop when the helix starts at residue 1. U and S have no side and are passed over.
    for (std::size_t p = first; p-- > 0;) {
        const membrane_side side = side_of_label(labels[p]);
        if (side != membrane_side::unknown) return side;
    }
    for (std::size_t p = first; p < labels.size(); ++p) {
        const membrane_side side = side_of_label(labels[p]);
        // Reached only without a side before the helix. Crossing the membrane flips the side, so
        // "UUHHHH2" gives inside.
        if (side == membrane_side::inside) return membrane_side::outside;
        if (side == membrane_side::outside) return membrane_side::inside;
    }
    return membrane_side::unknown;
}

std::string upper_cased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace quilon::tools
