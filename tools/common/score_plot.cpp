#include "common/score_plot.h"

#include <algorithm>
#include <charconv>

#include "common/text_escaping.h"

namespace quilon::tools {
namespace {

constexpr double canvas_width = 1000;
constexpr double canvas_height = 500;
constexpr double plot_left = 80;
constexpr double plot_right = 970;
constexpr double plot_top = 70;
constexpr double plot_bottom = 430;
// A curve has at most two points per pixel of the plot's width.
constexpr auto curve_pixels = static_cast<std::size_t>(plot_right - plot_left);
constexpr std::int64_t threshold = significance_threshold;
constexpr std::string_view io_colour = "#1f5fbf";
constexpr std::string_view oi_colour = "#c8321e";

void append_number(std::string& out, double value) {
    char digits[32];
    const auto [end, failure] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
    (void)failure;
    std::string_view text(digits, static_cast<std::size_t>(end - digits));
    if (text == "-0.0") text = "0.0";
    out.append(text);
}

void append_int(std::string& out, std::int64_t value) { out += std::to_string(value); }

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least `raw` (raw >= 1).
std::int64_t nice_step(std::int64_t raw) {
    for (std::int64_t base = 1;; base *= 10)
        for (std::int64_t m : {1, 2, 5})
            if (m * base >= raw) return m * base;
}

std::int64_t floor_to(std::int64_t value, std::int64_t step) {
    const std::int64_t q = value / step;
    return (q * step > value ? q - 1 : q) * step;
}

std::int64_t ceil_to(std::int64_t value, std::int64_t step) {
    const std::int64_t q = value / step;
    return (q * step < value ? q + 1 : q) * step;
}

struct score_axis {
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::int64_t step = 1;
};

// From the lowest of 0 and the scores to the highest of the threshold and the scores,
// in about six steps.
score_axis make_score_axis(const plot_data& data) {
    std::int64_t low = 0;
    std::int64_t high = threshold;
    for (const auto* scores : {&data.io_score, &data.oi_score}) {
        for (std::size_t p = 1; p < scores->size(); ++p) {
            low = std::min<std::int64_t>(low, (*scores)[p]);
            high = std::max<std::int64_t>(high, (*scores)[p]);
        }
    }
    score_axis axis;
    axis.step = nice_step(std::max<std::int64_t>(1, (high - low + 5) / 6));
    axis.low = floor_to(low, axis.step);
    axis.high = std::max(ceil_to(high, axis.step), axis.low + axis.step);
    return axis;
}

struct plot_frame {
    std::int64_t residues = 1;  // n, at least 1
    score_axis scores;

    // Residue p sits in the middle of its cell; cells cover the width.
    double x(double p) const { return plot_left + (p - 0.5) * (plot_right - plot_left) / static_cast<double>(residues); }
    double y(double score) const {
        return plot_bottom - (score - static_cast<double>(scores.low)) * (plot_bottom - plot_top) /
                                 static_cast<double>(scores.high - scores.low);
    }
};

void append_line(std::string& out, std::string_view cls, double x1, double y1, double x2, double y2,
                 std::string_view style) {
    out += "<line class=\"";
    out += cls;
    out += "\" x1=\"";
    append_number(out, x1);
    out += "\" y1=\"";
    append_number(out, y1);
    out += "\" x2=\"";
    append_number(out, x2);
    out += "\" y2=\"";
    append_number(out, y2);
    out += "\" ";
    out += style;
    out += "/>\n";
}

void append_text(std::string& out, std::string_view cls, double x, double y, std::string_view anchor,
                 std::string_view style, std::string_view content) {
    out += "<text class=\"";
    out += cls;
    out += "\" x=\"";
    append_number(out, x);
    out += "\" y=\"";
    append_number(out, y);
    out += "\" text-anchor=\"";
    out += anchor;
    out += "\" ";
    out += style;
    out += '>';
    out += xml_text(content);
    out += "</text>\n";
}

void append_bands(std::string& out, const plot_frame& frame, const std::vector<plot_band>& bands) {
    // A label close to the one before it goes one line lower, so that narrow or
    // neighbouring helices keep readable labels.
    constexpr double label_room = 30;
    double previous_label = -label_room;
    bool lowered = false;
    out += "<g class=\"bands\">\n";
    for (const plot_band& band : bands) {
        const double left = frame.x(band.from - 0.5);
        const double right = frame.x(band.to + 0.5);
        out += "<rect class=\"band\" data-from=\"";
        append_int(out, band.from);
        out += "\" data-to=\"";
        append_int(out, band.to);
        out += "\" x=\"";
        append_number(out, left);
        out += "\" y=\"";
        append_number(out, plot_top);
        out += "\" width=\"";
        append_number(out, right - left);
        out += "\" height=\"";
        append_number(out, plot_bottom - plot_top);
        out += "\" fill=\"#8c8c8c\" fill-opacity=\"0.22\" stroke=\"#6e6e6e\" stroke-opacity=\"0.45\" "
               "stroke-width=\"0.8\"/>\n";
        const double middle = (left + right) / 2;
        lowered = middle - previous_label < label_room && !lowered;
        previous_label = middle;
        append_text(out, "band-label", middle, plot_top + (lowered ? 26 : 13), "middle",
                    "font-size=\"11\" fill=\"#444\"", band.label);
    }
    out += "</g>\n";
}

void append_score_grid(std::string& out, const plot_frame& frame) {
    out += "<g class=\"y-axis\" font-size=\"12\">\n";
    for (std::int64_t v = frame.scores.low; v <= frame.scores.high; v += frame.scores.step) {
        const double y = frame.y(static_cast<double>(v));
        append_line(out, "y-grid", plot_left, y, plot_right, y, "stroke=\"#e4e4e4\" stroke-width=\"1\"");
        append_line(out, "y-tick-mark", plot_left - 5, y, plot_left, y, "stroke=\"#000\" stroke-width=\"1\"");
        append_text(out, "y-tick", plot_left - 8, y + 4, "end", "fill=\"#000\"", std::to_string(v));
    }
    out += "</g>\n";
}

void append_residue_ticks(std::string& out, const plot_frame& frame) {
    out += "<g class=\"x-axis\" font-size=\"12\">\n";
    const std::int64_t step = nice_step(std::max<std::int64_t>(1, (frame.residues + 9) / 10));
    for (std::int64_t p = frame.residues < step ? 1 : step; p <= frame.residues; p += step) {
        const double x = frame.x(static_cast<double>(p));
        append_line(out, "x-tick-mark", x, plot_bottom, x, plot_bottom + 5, "stroke=\"#000\" stroke-width=\"1\"");
        append_text(out, "x-tick", x, plot_bottom + 19, "middle", "fill=\"#000\"", std::to_string(p));
    }
    out += "</g>\n";
}

// The residues the curve passes through: every one, or, for a sequence of more than two
// residues per pixel, the lowest and the highest score of each pixel's residues in
// sequence order, so that the picture keeps every peak and trough at the size of a
// protein's plot.
std::vector<std::size_t> curve_points(const std::vector<std::int32_t>& scores) {
    constexpr std::size_t pixels = curve_pixels;
    const std::size_t n = scores.size() > 1 ? scores.size() - 1 : 0;
    std::vector<std::size_t> points;
    if (n <= 2 * pixels) {
        for (std::size_t p = 1; p <= n; ++p) points.push_back(p);
        return points;
    }
    points.reserve(2 * pixels);
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const auto first = scores.begin() + static_cast<std::ptrdiff_t>(1 + pixel * n / pixels);
        const auto last = scores.begin() + static_cast<std::ptrdiff_t>(1 + (pixel + 1) * n / pixels);
        const auto [lowest, highest] = std::minmax_element(first, last);
        const auto low = static_cast<std::size_t>(lowest - scores.begin());
        const auto high = static_cast<std::size_t>(highest - scores.begin());
        points.push_back(std::min(low, high));
        if (low != high) points.push_back(std::max(low, high));
    }
    return points;
}

void append_curve(std::string& out, std::string_view cls, std::string_view colour, const plot_frame& frame,
                  const std::vector<std::int32_t>& scores) {
    out += "<polyline class=\"";
    out += cls;
    out += "\" fill=\"none\" stroke=\"";
    out += colour;
    out += "\" stroke-width=\"1.3\" stroke-linejoin=\"round\" points=\"";
    bool first = true;
    for (const std::size_t p : curve_points(scores)) {
        if (!first) out += ' ';
        first = false;
        append_number(out, frame.x(static_cast<double>(p)));
        out += ',';
        append_number(out, frame.y(scores[p]));
    }
    out += "\"/>\n";
}

void append_legend(std::string& out) {
    out += "<g class=\"legend\" font-size=\"12\">\n";
    append_line(out, "legend-io", 640, 50, 670, 50, "stroke=\"" + std::string(io_colour) + "\" stroke-width=\"2\"");
    append_text(out, "legend-io-label", 676, 54, "start", "fill=\"#000\"", "i-o (inside to outside)");
    append_line(out, "legend-oi", 820, 50, 850, 50, "stroke=\"" + std::string(oi_colour) + "\" stroke-width=\"2\"");
    append_text(out, "legend-oi-label", 856, 54, "start", "fill=\"#000\"", "o-i (outside to inside)");
    out += "</g>\n";
}

void append_frame_lines(std::string& out, const plot_frame& frame) {
    const double zero = frame.y(0);
    append_line(out, "zero", plot_left, zero, plot_right, zero, "stroke=\"#9a9a9a\" stroke-width=\"1\"");
    const double limit = frame.y(static_cast<double>(threshold));
    append_line(out, "threshold", plot_left, limit, plot_right, limit,
                "stroke=\"#2a8a2a\" stroke-width=\"1.2\" stroke-dasharray=\"6,4\"");
    append_text(out, "threshold-label", plot_right - 4, limit - 5, "end",
                "font-size=\"11\" fill=\"#2a8a2a\" stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\"",
                "significance threshold " + std::to_string(threshold));
}

void append_axes(std::string& out) {
    append_line(out, "x-axis-line", plot_left, plot_bottom, plot_right, plot_bottom, "stroke=\"#000\" stroke-width=\"1\"");
    append_line(out, "y-axis-line", plot_left, plot_top, plot_left, plot_bottom, "stroke=\"#000\" stroke-width=\"1\"");
    append_text(out, "x-label", (plot_left + plot_right) / 2, plot_bottom + 42, "middle", "font-size=\"13\" fill=\"#000\"",
                "residue");
    out += "<text class=\"y-label\" x=\"22\" y=\"250.0\" text-anchor=\"middle\" font-size=\"13\" fill=\"#000\" "
           "transform=\"rotate(-90 22 250)\">score (hundredths)</text>\n";
}

}  // namespace

std::vector<plot_band> model_bands(const sequence_prediction& prediction) {
    std::vector<plot_band> bands;
    const topology_model* model = preferred_topology(prediction);
    if (model == nullptr) return bands;
    for (const helix& h : model->helices) bands.push_back({h.from_pos, h.to_pos, h.is_io ? "i-o" : "o-i"});
    return bands;
}

std::string render_score_plot(const plot_data& data) {
    plot_frame frame;
    frame.residues = std::max<std::int64_t>(1, static_cast<std::int64_t>(data.io_score.size()) - 1);
    frame.scores = make_score_axis(data);
    std::string out;
    out.reserve(4096 + 40 * std::min(static_cast<std::size_t>(frame.residues), 2 * curve_pixels));
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"500\" viewBox=\"0 0 1000 500\" "
           "font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
    out += "<title>" + xml_text(data.title) + "</title>\n";
    out += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + std::to_string(static_cast<int>(canvas_width)) +
           "\" height=\"" + std::to_string(static_cast<int>(canvas_height)) + "\" fill=\"#fff\"/>\n";
    append_text(out, "plot-title", canvas_width / 2, 30, "middle", "font-size=\"16\" font-weight=\"bold\" fill=\"#000\"",
                data.title);
    append_score_grid(out, frame);
    append_bands(out, frame, data.bands);
    append_frame_lines(out, frame);
    append_curve(out, "io-curve", io_colour, frame, data.io_score);
    append_curve(out, "oi-curve", oi_colour, frame, data.oi_score);
    append_axes(out);
    append_residue_ticks(out, frame);
    append_legend(out);
    out += "</svg>\n";
    return out;
}

std::string plot_file_name(std::string_view id) {
    constexpr std::size_t longest_stem = 100;
    std::string stem;
    for (char c : id.substr(0, longest_stem)) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        stem += kept ? c : '_';
    }
    if (stem.empty() || stem.front() == '.') stem.insert(stem.begin(), '_');
    return stem + ".svg";
}

}  // namespace quilon::tools
