/*
 * Draws the learned model's class probabilities along a sequence as SVG text and returns it,
 * leaving the writing to the caller. The probabilities come as one flat table of logarithms,
 * residue_class_count values per residue, and the table's size gives the number of residues.
 * Curves, topology track and ticks share one residue axis, so that a residue has the same x in all
 * of them. The parts are appended in painting order, later ones covering earlier ones.
 */
#include "common/probability_plot.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/svg_drawing.h"
#include "common/text_escaping.h"

namespace quilon::tools {
namespace {

// In SVG units, with y growing downwards: the plot ends at 360, the track runs from 375 to 395 and
// the axis line lies at 405, inside the fixed 1000 by 500 canvas.
constexpr double plot_left = 80;
constexpr double plot_right = 970;
constexpr double plot_top = 70;
constexpr double plot_bottom = 360;
constexpr double track_top = 375;
constexpr double track_bottom = 395;
constexpr double axis_line = 405;
// A curve has at most two points per pixel of the plot's width.
constexpr auto curve_pixels = static_cast<std::size_t>(plot_right - plot_left);

// A curve is the probability of one class, or of the sum of two.
struct curve {
    std::string_view cls;
    std::string_view label;
    std::string_view colour;
    double width;
    // A curve of a single class names it in both fields, which tells curve_value not to add it
    // twice.
    residue_class first;
    residue_class second;
};

// The membrane helix is the sum of the two helix classes.
constexpr curve helix_curve{"helix-curve", "membrane helix", "#1f3f9f", 1.6, residue_class::helix_inside_to_outside,
                            residue_class::helix_outside_to_inside};
constexpr curve signal_curve{"signal-curve", "signal peptide", "#d07a00", 1.3, residue_class::signal_peptide,
                             residue_class::signal_peptide};
constexpr curve inside_curve{"inside-curve", "inside", "#2a8a2a", 0.9, residue_class::inside, residue_class::inside};
constexpr curve outside_curve{"outside-curve", "outside", "#8a3aa0", 0.9, residue_class::outside,
                              residue_class::outside};

struct track_style {
    char letter;
    std::string_view name;
    std::string_view colour;
};
// Helix and signal peptide have the colours of their curves, inside and outside lighter shades of
// theirs.
constexpr track_style track_styles[] = {
    {'S', "signal peptide", "#d07a00"},
    {'I', "inside", "#9fd39f"},
    {'M', "membrane", "#1f3f9f"},
    {'O', "outside", "#d2aee0"},
};

// Probability 1 lies at 70, 0 at 360 and 0.5 at 360 - 0.5 * 290 = 215.
double y_of(double probability) { return plot_bottom - probability * (plot_bottom - plot_top); }

double probability_at(const probability_plot_data& data, std::size_t residue, residue_class c) {
    // `residue` counts from 0 here, and the classes of one residue lie side by side in the order
    // of the enum's values.
    return std::exp(static_cast<double>(data.log_probabilities[residue * residue_class_count + static_cast<std::size_t>(c)]));
}

double curve_value(const probability_plot_data& data, const curve& c, std::size_t residue) {
    const double first = probability_at(data, residue, c.first);
    return c.second == c.first ? first : first + probability_at(data, residue, c.second);
}

void append_curve(std::string& out, const probability_plot_data& data, const residue_axis& axis, const curve& c) {
    out += "<polyline class=\"";
    out += c.cls;
    out += "\" fill=\"none\" stroke=\"";
    out += c.colour;
    out += "\" stroke-width=\"";
    append_svg_number(out, c.width);
    out += "\" stroke-linejoin=\"round\" points=\"";
    const std::size_t residues = data.log_probabilities.size() / residue_class_count;
    // One slot more than there are residues, so that an index is the residue number the axis
    // expects.
    std::vector<double> values(residues + 1);  // by residue 1..n
    // Rounding can take a sum of two probabilities slightly above 1; the clamp keeps the curve
    // inside the plot.
    for (std::size_t i = 0; i < residues; ++i) values[i + 1] = std::clamp(curve_value(data, c, i), 0.0, 1.0);
    bool first = true;
    // The points are residue numbers, thinned out for long sequences: the width of 890 units
    // allows at most 1780 of them.
    for (const std::size_t p : curve_points(values, curve_pixels)) {
        if (!first) out += ' ';
        first = false;
        append_svg_number(out, axis.x(static_cast<double>(p)));
        out += ',';
        append_svg_number(out, y_of(values[p]));
    }
    out += "\"/>\n";
}

void append_probability_grid(std::string& out) {
    out += "<g class=\"y-axis\" font-size=\"12\">\n";
    for (const char* label : {"0", "0.25", "0.5", "0.75", "1"}) {
        // The position is read from the label itself, so the two cannot disagree: "0.25" gives 360
        // - 72.5 = 287.5.
        const double y = y_of(std::stod(label));
        append_svg_line(out, "y-grid", plot_left, y, plot_right, y, "stroke=\"#e4e4e4\" stroke-width=\"1\"");
        append_svg_line(out, "y-tick-mark", plot_left - 5, y, plot_left, y, "stroke=\"#000\" stroke-width=\"1\"");
        append_svg_text(out, "y-tick", plot_left - 8, y + 4, "end", "fill=\"#000\"", label);
    }
    out += "</g>\n";
}

void append_track(std::string& out, const std::string& topology, const residue_axis& axis) {
    out += "<g class=\"topology-track\">\n";
    // Each pass draws one run of equal letters as a single box and goes on at the run's end.
    for (std::size_t i = 0; i < topology.size();) {
        std::size_t end = i;
        while (end < topology.size() && topology[end] == topology[i]) ++end;
        const auto style = std::find_if(std::begin(track_styles), std::end(track_styles),
                                        [&](const track_style& s) { return s.letter == topology[i]; });
        // A letter without a style is still drawn, in grey, so that the track has no gaps.
        const std::string_view colour = style == std::end(track_styles) ? "#cccccc" : style->colour;
        // Boxes reach half a residue past their first and last residue, so that neighbours meet. A
        // run at indexes 3 to 5 has i = 3 and end = 6: residues 4 to 6, drawn from 3.5 to 6.5.
        const double left = axis.x(static_cast<double>(i + 1) - 0.5);
        const double right = axis.x(static_cast<double>(end) + 0.5);
        append_svg_rect(out, "track-" + std::string(1, topology[i]), left, track_top, right - left,
                        track_bottom - track_top, "fill=\"" + std::string(colour) + "\"",
                        " data-from=\"" + std::to_string(i + 1) + "\" data-to=\"" + std::to_string(end) + "\"");
        i = end;
    }
    append_svg_text(out, "track-label", plot_left - 8, track_bottom - 5, "end", "font-size=\"11\" fill=\"#000\"",
                    "topology");
    out += "</g>\n";
}

void append_legend(std::string& out) {
    out += "<g class=\"legend\" font-size=\"12\">\n";
    double x = 420;
    for (const curve* c : {&helix_curve, &signal_curve, &inside_curve, &outside_curve}) {
        append_svg_line(out, std::string(c->cls) + "-legend", x, 50, x + 25, 50,
                        "stroke=\"" + std::string(c->colour) + "\" stroke-width=\"2\"");
        append_svg_text(out, std::string(c->cls) + "-legend-label", x + 30, 54, "start", "fill=\"#000\"", c->label);
        // Text width is estimated at 8 units a character: "membrane helix" takes 30 + 112 + 20 =
        // 162, which puts the next item at 582. A longer label moves all that follow to the right.
        x += 30 + 8 * static_cast<double>(c->label.size()) + 20;
    }
    out += "</g>\n";
}

void append_axes(std::string& out) {
    append_svg_line(out, "x-axis-line", plot_left, axis_line, plot_right, axis_line, "stroke=\"#000\" stroke-width=\"1\"");
    append_svg_line(out, "y-axis-line", plot_left, plot_top, plot_left, plot_bottom, "stroke=\"#000\" stroke-width=\"1\"");
    append_svg_text(out, "x-label", (plot_left + plot_right) / 2, axis_line + 42, "middle",
                    "font-size=\"13\" fill=\"#000\"", "residue");
    // The 215 is the middle between plot_top and plot_bottom, written out by hand in both places,
    // so it must be changed along with them.
    out += "<text class=\"y-label\" x=\"22\" y=\"215.0\" text-anchor=\"middle\" font-size=\"13\" fill=\"#000\" "
           "transform=\"rotate(-90 22 215)\">probability</text>\n";
}

}  // namespace

std::string render_probability_plot(const probability_plot_data& data) {
    const std::size_t residues = data.log_probabilities.size() / residue_class_count;
    // At least 1, so that an empty sequence still gets a valid axis.
    const residue_axis axis{std::max<std::int64_t>(1, static_cast<std::int64_t>(residues)), plot_left, plot_right};
    std::string out;
    // An estimate to save reallocations: four curves at about 30 characters a point, plus the
    // fixed parts. For 100 residues that is 8192 + 12000 = 20192; longer text still fits, as the
    // string grows.
    out.reserve(8192 + 4 * 30 * std::min(residues, 2 * curve_pixels));
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"500\" viewBox=\"0 0 1000 500\" "
           "font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
    // Escaped because a title may hold characters such as '<' or '&', which would break the XML.
    out += "<title>" + xml_text(data.title) + "</title>\n";
    out += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"1000\" height=\"500\" fill=\"#fff\"/>\n";
    append_svg_text(out, "plot-title", 500, 30, "middle", "font-size=\"16\" font-weight=\"bold\" fill=\"#000\"",
                    data.title);
    append_probability_grid(out);
    // The helix curve comes last so that it lies on top where curves cross; the legend has its own
    // order.
    for (const curve* c : {&inside_curve, &outside_curve, &signal_curve, &helix_curve}) append_curve(out, data, axis, *c);
    append_track(out, data.topology, axis);
    append_axes(out);
    append_residue_ticks(out, axis, axis_line);
    append_legend(out);
    out += "</svg>\n";
    return out;
}

}  // namespace quilon::tools
