/*
 * Builds SVG markup by appending to a string the caller owns, so elements appear in the order of
 * the calls. The element writers send their coordinates through append_svg_number, which fixes the
 * number format, and the axis writer combines nice_step with the line and text writers. Class,
 * style and other attribute strings go in unchanged, so they must already be valid markup; a text
 * element's content is escaped on the way.
 */
#include "common/svg_drawing.h"

#include <algorithm>
#include <charconv>

#include "common/text_escaping.h"

namespace quilon::tools {

void append_svg_number(std::string& out, double value) {
    char digits[32];
    const auto [end, failure] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
    (void)failure;
    std::string_view text(digits, static_cast<std::size_t>(end - digits));
    // The sign can survive rounding: -0.04 comes out of to_chars as "-0.0", while -0.06 gives
    // "-0.1" and rightly keeps its minus.
    if (text == "-0.0") text = "0.0";
    out.append(text);
}

void append_svg_line(std::string& out, std::string_view cls, double x1, double y1, double x2, double y2,
                     std::string_view style) {
    out += "<line class=\"";
    out += cls;
    out += "\" x1=\"";
    append_svg_number(out, x1);
    out += "\" y1=\"";
    append_svg_number(out, y1);
    out += "\" x2=\"";
    append_svg_number(out, x2);
    out += "\" y2=\"";
    append_svg_number(out, y2);
    out += "\" ";
    out += style;
    out += "/>\n";
}

void append_svg_rect(std::string& out, std::string_view cls, double x, double y, double width, double height,
                     std::string_view style, std::string_view data) {
    out += "<rect class=\"";
    out += cls;
    out += '"';
    // No space is written before `data`, so a non-empty value has to bring its own leading one.
    out += data;
    out += " x=\"";
    append_svg_number(out, x);
    out += "\" y=\"";
    append_svg_number(out, y);
    out += "\" width=\"";
    append_svg_number(out, width);
    out += "\" height=\"";
    append_svg_number(out, height);
    out += "\" ";
    out += style;
    out += "/>\n";
}

void append_svg_text(std::string& out, std::string_view cls, double x, double y, std::string_view anchor,
                     std::string_view style, std::string_view content) {
    out += "<text class=\"";
    out += cls;
    out += "\" x=\"";
    append_svg_number(out, x);
    out += "\" y=\"";
    append_svg_number(out, y);
    out += "\" text-anchor=\"";
    out += anchor;
    out += "\" ";
    out += style;
    out += '>';
    out += xml_text(content);
    out += "</text>\n";
}

std::int64_t nice_step(std::int64_t raw) {
    // Candidates are tried in rising order, so the first that reaches raw is the smallest: for 13,
    // the values 1, 2, 5 and 10 fail and 20 is returned.
    for (std::int64_t base = 1;; base *= 10)
        for (std::int64_t m : {1, 2, 5})
            if (m * base >= raw) return m * base;
}

void append_residue_ticks(std::string& out, const residue_axis& axis, double bottom) {
    out += "<g class=\"x-axis\" font-size=\"12\">\n";
    // Rounding the tenth up keeps the axis at ten ticks or fewer: 95 residues give step 10 and
    // nine ticks, 101 give 11, hence step 20 and five ticks.
    const std::int64_t step = nice_step(std::max<std::int64_t>(1, (axis.residues + 9) / 10));
    for (std::int64_t p = axis.residues < step ? 1 : step; p <= axis.residues; p += step) {
        const double x = axis.x(static_cast<double>(p));
        append_svg_line(out, "x-tick-mark", x, bottom, x, bottom + 5, "stroke=\"#000\" stroke-width=\"1\"");
        append_svg_text(out, "x-tick", x, bottom + 19, "middle", "fill=\"#000\"", std::to_string(p));
    }
    out += "</g>\n";
}

}  // namespace quilon::tools
