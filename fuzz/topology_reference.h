// A second, plain reading of a three-line topology file (the records quilon-train and
// quilon-eval read), from the layout's rules over the file's lines held in memory: records
// of a header line ('>' first), a residue line and a label line of the same length, whose
// letters are the layout's (H h B b S 1 2 U) or stand for them (s u, and I O M of
// quilon-scan's 3line output); blank lines between records; a CR before the LF left out.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/topology_records.h"

namespace quilon::fuzz::reference {

// The lines as a line-by-line reader sees them: a last line without LF counts, a final LF
// opens no further line.
inline std::vector<std::string> file_lines(std::string_view content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t lf = content.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? content.size() : lf;
        std::string line(content.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Each label letter and the one it is read as.
inline constexpr std::string_view label_letters = "HhBbS12Usu" "IOM";
inline constexpr std::string_view read_as = "HhBbS12USU" "12H";

// A letter that is not a label as the reader's message shows it.
inline std::string shown(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (std::isprint(code)) return std::string(1, c);
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", code);
    return text;
}

inline tools::topology_file read_topology(std::string_view content, const std::string& path) {
    tools::topology_file file;
    const std::vector<std::string> lines = file_lines(content);
    const auto fail = [&](std::size_t number, const std::string& what) {
        file.error = path + ":" + std::to_string(number) + ": " + what;
        return file;
    };
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].empty()) continue;
        if (lines[k][0] != '>') return fail(k + 1, "header line expected");
        if (k + 2 >= lines.size()) return fail(k + 1, "record cut short");
        if (lines[k + 1].size() != lines[k + 2].size()) return fail(k + 3, "labels and residues differ in length");
        std::string labels = lines[k + 2];
        for (char& c : labels) {
            const std::size_t at = label_letters.find(c);
            if (c == '\0' || at == std::string_view::npos)
                return fail(k + 3, "label '" + shown(c) + "' is not one of H h B b S 1 2 U");
            c = read_as[at];
        }
        file.records.push_back({lines[k].substr(1), lines[k + 1], labels, tools::classify_labels(labels)});
        k += 2;
    }
    return file;
}

}  // namespace quilon::fuzz::reference
