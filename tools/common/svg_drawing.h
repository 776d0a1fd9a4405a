// The pieces the SVG plots share: numbers, lines and texts, and the residue axis along
// the bottom of a plot.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quilon::tools {

// A coordinate with one decimal ("-0.0" written as "0.0").
void append_svg_number(std::string& out, double value);

void append_svg_line(std::string& out, std::string_view cls, double x1, double y1, double x2, double y2,
                     std::string_view style);

// A rectangle; `data` (attributes such as data-from) stands right after the class.
void append_svg_rect(std::string& out, std::string_view cls, double x, double y, double width, double height,
                     std::string_view style, std::string_view data = {});

// A text element; the content is escaped.
void append_svg_text(std::string& out, std::string_view cls, double x, double y, std::string_view anchor,
                     std::string_view style, std::string_view content);

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least `raw` (raw >= 1).
std::int64_t nice_step(std::int64_t raw);

// Residues 1..residues across [left, right], residue p in the middle of its cell.
struct residue_axis {
    std::int64_t residues = 1;  // at least 1
    double left = 0;
    double right = 0;

    double x(double p) const { return left + (p - 0.5) * (right - left) / static_cast<double>(residues); }
};

// About ten labelled tick marks below `bottom`.
void append_residue_ticks(std::string& out, const residue_axis& axis, double bottom);

// The residues a curve over values[1..n] (element 0 unused) passes through: every one, or,
// for a sequence of more than two residues per pixel, the lowest and the highest value of
// each pixel's residues in sequence order, so that the picture keeps every peak and trough
// at the size of a protein's plot.
template <typename Value>
std::vector<std::size_t> curve_points(const std::vector<Value>& values, std::size_t pixels) {
    const std::size_t n = values.size() > 1 ? values.size() - 1 : 0;
    std::vector<std::size_t> points;
    if (n <= 2 * pixels) {
        for (std::size_t p = 1; p <= n; ++p) points.push_back(p);
        return points;
    }
    points.reserve(2 * pixels);
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(1 + pixel * n / pixels);
        const auto last = values.begin() + static_cast<std::ptrdiff_t>(1 + (pixel + 1) * n / pixels);
        const auto [lowest, highest] = std::minmax_element(first, last);
        const auto low = static_cast<std::size_t>(lowest - values.begin());
        const auto high = static_cast<std::size_t>(highest - values.begin());
        points.push_back(std::min(low, high));
        if (low != high) points.push_back(std::max(low, high));
    }
    return points;
}

}  // namespace quilon::tools
