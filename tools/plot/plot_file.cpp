/*
 * Parses plot text in one forward pass: a cursor hands out views into the caller's text and counts
 * them, so that a message can name the line where parsing stopped. The header lines must come in a
 * fixed order, and the lines after them each add one residue and its two scores. The helpers only
 * return false on a mismatch; the parser words the error and stops at the first one.
 */
#include "plot/plot_file.h"

#include <charconv>

namespace quilon::tools {
namespace {

constexpr std::string_view title_mark = "# QUILON prediction graphics output for : ";
constexpr std::string_view min_mark = "# minimal TM segment length : ";
constexpr std::string_view max_mark = "# maximal TM segment length : ";
constexpr std::string_view column_mark = "# s,";

struct line_cursor {
    std::string_view text;
    std::size_t number = 0;  // of the line last taken

    // A final newline yields no extra empty line, because the rest is then empty and the next call
    // returns false without counting.
    bool next(std::string_view& line) {
        if (text.empty()) return false;
        const std::size_t end = text.find('\n');
        line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);  // a file that went through a CRLF system
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        return true;
    }
};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The number must fill the whole trimmed field: "12x", an empty field and a value beyond 32 bits
// are all refused.
bool whole_int(std::string_view text, std::int32_t& value) {
    text = trimmed(text);
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && stop == end && !text.empty();
}

bool marked_int(std::string_view line, std::string_view mark, std::int32_t& value) {
    return line.substr(0, mark.size()) == mark && whole_int(line.substr(mark.size()), value);
}

// "  A,      1234,       -56"
bool data_line(std::string_view line, plot_file_data& data) {
    // Exactly two commas are required. In "  A,      1234,       -56" they stand at 3 and 14, so
    // the first score is the 10 characters from 4.
    const std::size_t first = line.find(',');
    const std::size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
    if (second == std::string_view::npos || line.find(',', second + 1) != std::string_view::npos) return false;
    const std::string_view residue = trimmed(line.substr(0, first));
    std::int32_t io = 0;
    std::int32_t oi = 0;
    if (residue.size() != 1 || !whole_int(line.substr(first + 1, second - first - 1), io) ||
        !whole_int(line.substr(second + 1), oi))
        return false;
    // Stored only once all three fields have parsed, so a refused line cannot leave the residues
    // and scores out of step.
    data.residues += residue.front();
    data.io_score.push_back(io);
    data.oi_score.push_back(oi);
    return true;
}

std::string line_error(const line_cursor& lines, std::string_view what) {
    return "line " + std::to_string(lines.number) + ": " + std::string(what);
}

}  // namespace

bool parse_plot_file(std::string_view text, plot_file_data& data, std::string& error) {
    data = plot_file_data{};
    // Fills the unused element 0, so residue i, at residues[i - 1], has its scores at index i.
    data.io_score.push_back(0);
    data.oi_score.push_back(0);
    line_cursor lines{text};
    std::string_view line;
    if (!lines.next(line) || line.substr(0, title_mark.size()) != title_mark) {
        error = line_error(lines, "not a quilon plot file (expected \"" + std::string(trimmed(title_mark)) + "\")");
        return false;
    }
    data.name = line.substr(title_mark.size());
    if (!lines.next(line) || !marked_int(line, min_mark, data.min_len)) {
        error = line_error(lines, "expected the minimal TM segment length");
        return false;
    }
    if (!lines.next(line) || !marked_int(line, max_mark, data.max_len)) {
        error = line_error(lines, "expected the maximal TM segment length");
        return false;
    }
    if (!lines.next(line) || line.substr(0, column_mark.size()) != column_mark) {
        error = line_error(lines, "expected the column line");
        return false;
    }
    while (lines.next(line)) {
        // One blank line is accepted at the very end; a blank line with anything after it, even
        // another blank line, is an error.
        if (trimmed(line).empty() && lines.text.empty()) break;
        if (!data_line(line, data)) {
            error = line_error(lines, "expected a residue and two scores separated by commas");
            return false;
        }
    }
    return true;
}

}  // namespace quilon::tools
