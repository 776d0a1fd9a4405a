// A second, plain reading of the program's plot file as quilon-plot reads it: the title
// line, the two length lines, the column line, then one line per residue of a residue
// letter and two whole numbers separated by commas; a blank last line is allowed. Errors
// name the line that broke a rule (or the last one read, when the file ends early). A CR
// before a line's LF is no part of the line.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "plot/plot_file.h"

namespace quilon::fuzz::reference {

struct plot_reading {
    bool ok = false;
    std::string error;
    tools::plot_file_data data;
};

inline std::string_view without_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// An optional minus, then one or more digits, within the range of a 32-bit integer.
inline bool whole_number(std::string_view text, std::int32_t& value) {
    text = without_blanks(text);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return false;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        magnitude = std::min<std::int64_t>(magnitude * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    const std::int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value < std::numeric_limits<std::int32_t>::min() || signed_value > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(signed_value);
    return true;
}

inline plot_reading read_plot_file(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);  // CRLF line ends read as LF ones
        lines.push_back(line);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    }
    plot_reading r;
    r.data.io_score.push_back(0);
    r.data.oi_score.push_back(0);
    const auto fail = [&](std::size_t line, const std::string& what) {
        r.error = "line " + std::to_string(line) + ": " + what;
        return r;
    };
    const auto taken = [&](std::size_t wanted) { return std::min(wanted, lines.size()); };
    const std::string_view title = "# QUILON prediction graphics output for : ";
    const std::string_view min_mark = "# minimal TM segment length : ";
    const std::string_view max_mark = "# maximal TM segment length : ";
    if (lines.empty() || !lines[0].starts_with(title))
        return fail(taken(1), "not a quilon plot file (expected \"# QUILON prediction graphics output for :\")");
    r.data.name = std::string(lines[0].substr(title.size()));
    if (lines.size() < 2 || !lines[1].starts_with(min_mark) || !whole_number(lines[1].substr(min_mark.size()), r.data.min_len))
        return fail(taken(2), "expected the minimal TM segment length");
    if (lines.size() < 3 || !lines[2].starts_with(max_mark) || !whole_number(lines[2].substr(max_mark.size()), r.data.max_len))
        return fail(taken(3), "expected the maximal TM segment length");
    if (lines.size() < 4 || !lines[3].starts_with("# s,")) return fail(taken(4), "expected the column line");
    for (std::size_t k = 4; k < lines.size(); ++k) {
        const std::string_view line = lines[k];
        if (k + 1 == lines.size() && without_blanks(line).empty()) break;
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            const std::size_t comma = line.find(',', start);
            fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        std::int32_t io = 0;
        std::int32_t oi = 0;
        if (fields.size() != 3 || without_blanks(fields[0]).size() != 1 || !whole_number(fields[1], io) ||
            !whole_number(fields[2], oi))
            return fail(k + 1, "expected a residue and two scores separated by commas");
        r.data.residues += without_blanks(fields[0]).front();
        r.data.io_score.push_back(io);
        r.data.oi_score.push_back(oi);
    }
    r.ok = true;
    return r;
}

}  // namespace quilon::fuzz::reference
