/*
 * Draws a sequence's helix scores as an SVG picture: two curves over the residues, grey bands for
 * the helices of the preferred model, a threshold line and a coloured topology track underneath.
 * prediction_plot gathers a prediction into a plot_data, and render_score_plot turns that into
 * text. Rendering first fixes the score axis and the plot_frame, which maps residues and scores to
 * canvas coordinates, and then each append function adds its part to one growing string. Residues
 * count from 1 throughout, and entry 0 of the score vectors stands for none.
 */
#include "common/score_plot.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/svg_drawing.h"
#include "common/text_escaping.h"
#include "common/topology_regions.h"

namespace quilon::tools {
namespace {

// The layout from top to bottom, in canvas units: title at 30, legend around 52, plot from 72 to
// 400, residue label at 440, track from 454 to 468, its key from 488 to 500. The legend, residue
// label and key positions are literals further down, so moving one of these constants means
// checking those as well.
constexpr double canvas_width = 1000;
constexpr double canvas_height = 520;
constexpr double plot_left = 80;
constexpr double plot_right = 970;
constexpr double plot_top = 72;
// The band labels have a strip of their own above the highest score, so that no curve
// runs through them.
constexpr double label_strip = 26;
constexpr double values_top = plot_top + label_strip;
constexpr double plot_bottom = 400;
constexpr double track_top = 454;
constexpr double track_height = 14;
// A curve has at most two points per pixel of the plot's width.
constexpr auto curve_pixels = static_cast<std::size_t>(plot_right - plot_left);
constexpr std::int64_t threshold = significance_threshold;
constexpr std::string_view io_colour = "#1f5fbf";
constexpr std::string_view oi_colour = "#c8321e";
constexpr std::string_view threshold_colour = "#2a8a2a";
constexpr std::string_view signal_colour = "#8e44ad";

// Division truncates toward zero, which rounds negative values up; the test puts that right. For
// -250 and step 500, q is 0, 0 is above -250, and the result is -500. The step must be positive.
std::int64_t floor_to(std::int64_t value, std::int64_t step) {
    const std::int64_t q = value / step;
    return (q * step > value ? q - 1 : q) * step;
}

// The counterpart for rounding up: 1730 with step 500 gives q = 3, 1500 is too low, and the result
// is 2000. Exact multiples stay as they are.
std::int64_t ceil_to(std::int64_t value, std::int64_t step) {
    const std::int64_t q = value / step;
    return (q * step < value ? q + 1 : q) * step;
}

// The residues whose scores the curves show: a helix window fits around them.
struct scored_residues {
    std::int64_t first = 1;
    std::int64_t last = 0;
};

// Leaves out the signal peptide and window_edge residues at each end. With 100 residues and an
// edge of 9 the stretch is 10 to 91, and a signal peptide of 20 residues moves its start to 30. A
// sequence too short for a window gives last below first, which the users of the stretch treat as
// empty.
scored_residues scored_stretch(const plot_data& data) {
    const std::int64_t n = static_cast<std::int64_t>(data.io_score.size()) - 1;
    const std::int64_t edge = std::max<std::int32_t>(data.window_edge, 0);
    return {std::max<std::int64_t>(data.signal_end, 0) + edge + 1, n - edge};
}

struct score_axis {
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::int64_t step = 1;
};

// From the lowest of 0 and the scores to the highest of the threshold and the scores,
// in about six steps.
score_axis make_score_axis(const plot_data& data) {
    // Starting from 0 and the threshold guarantees that both reference lines of append_frame_lines
    // lie within the axis, even when there are no scores at all.
    std::int64_t low = 0;
    std::int64_t high = threshold;
    const scored_residues scored = scored_stretch(data);
    for (const auto* scores : {&data.io_score, &data.oi_score}) {
        for (std::int64_t p = scored.first; p <= scored.last; ++p) {
            low = std::min<std::int64_t>(low, (*scores)[static_cast<std::size_t>(p)]);
            high = std::max<std::int64_t>(high, (*scores)[static_cast<std::size_t>(p)]);
        }
    }
    score_axis axis;
    // Adding 5 before dividing by 6 rounds the quotient up, and the lower bound of 1 keeps a zero
    // out of nice_step. Scores from -250 to 1730 span 1980, so 330 is passed in; if the step came
    // out as 500, the axis would run from -500 to 2000.
    axis.step = nice_step(std::max<std::int64_t>(1, (high - low + 5) / 6));
    axis.low = floor_to(low, axis.step);
    // At least one step separates the ends, because plot_frame::y divides by their difference.
    axis.high = std::max(ceil_to(high, axis.step), axis.low + axis.step);
    return axis;
}

// Maps data to canvas coordinates. The half positions are the cell borders: x(0.5) is plot_left
// and x(residues + 0.5) is plot_right, which is why bands and track segments are drawn from from -
// 0.5 to to + 0.5. With 89 residues a cell is 10 wide and residue 1 sits at 85.
struct plot_frame {
    std::int64_t residues = 1;  // n, at least 1
    score_axis scores;

    // Residue p sits in the middle of its cell; cells cover the width.
    double x(double p) const { return plot_left + (p - 0.5) * (plot_right - plot_left) / static_cast<double>(residues); }
    // SVG's y grows downward, so the score is subtracted from the bottom: the lowest axis value
    // lands at 400 and the highest at 98, below the label strip.
    double y(double score) const {
        return plot_bottom - (score - static_cast<double>(scores.low)) * (plot_bottom - values_top) /
                                 static_cast<double>(scores.high - scores.low);
    }
};

std::string residue_data(std::int64_t from, std::int64_t to) {
    return " data-from=\"" + std::to_string(from) + "\" data-to=\"" + std::to_string(to) + "\"";
}

void append_bands(std::string& out, const plot_frame& frame, const plot_data& data) {
    // A label close to the one before it goes one line lower, so that narrow or
    // neighbouring helices keep readable labels.
    constexpr double label_room = 30;
    // Far enough to the left that the first label is never taken for a close neighbour.
    double previous_label = -label_room;
    bool lowered = false;
    out += "<g class=\"bands\">\n";
    if (data.signal_end > 0) {
        const double left = frame.x(0.5);
        const double right = frame.x(data.signal_end + 0.5);
        append_svg_rect(out, "signal-band", left, plot_top, right - left, plot_bottom - plot_top,
                        "fill=\"" + std::string(signal_colour) + "\" fill-opacity=\"0.14\" stroke=\"" +
                            std::string(signal_colour) + "\" stroke-opacity=\"0.45\" stroke-width=\"0.8\"",
                        residue_data(1, data.signal_end));
        // The signal peptide's label counts as the one before the first helix, so a helix label
        // close behind it is lowered.
        previous_label = (left + right) / 2;
        append_svg_text(out, "signal-label", previous_label, plot_top + 13, "middle",
                    "font-size=\"11\" fill=\"" + std::string(signal_colour) + "\"",
                    right - left >= 90 ? "signal peptide" : "SP");
    }
    for (const plot_band& band : data.bands) {
        const double left = frame.x(band.from - 0.5);
        const double right = frame.x(band.to + 0.5);
        append_svg_rect(out, "band", left, plot_top, right - left, plot_bottom - plot_top,
                        "fill=\"#8c8c8c\" fill-opacity=\"0.22\" stroke=\"#6e6e6e\" stroke-opacity=\"0.45\" "
                        "stroke-width=\"0.8\"",
                        residue_data(band.from, band.to));
        const double middle = (left + right) / 2;
        // Two labels in a row are never both lowered. Middles at 200, 220 and 240 give upper,
        // lower, upper: the third is close to the second but 40 away from the first, whose line it
        // shares. The bands must come in sequence order, since a step backwards gives a negative
        // distance and counts as close.
        lowered = middle - previous_label < label_room && !lowered;
        previous_label = middle;
        append_svg_text(out, "band-label", middle, plot_top + (lowered ? 24 : 13), "middle",
                    "font-size=\"11\" fill=\"#444\"", band.label);
    }
    out += "</g>\n";
}

void append_score_grid(std::string& out, const plot_frame& frame) {
    out += "<g class=\"y-axis\" font-size=\"12\">\n";
    // Both ends of the axis are multiples of the step, so the lines fall on round values and the
    // last one lies exactly on the highest.
    for (std::int64_t v = frame.scores.low; v <= frame.scores.high; v += frame.scores.step) {
        const double y = frame.y(static_cast<double>(v));
        append_svg_line(out, "y-grid", plot_left, y, plot_right, y, "stroke=\"#e4e4e4\" stroke-width=\"1\"");
        append_svg_line(out, "y-tick-mark", plot_left - 5, y, plot_left, y, "stroke=\"#000\" stroke-width=\"1\"");
        append_svg_text(out, "y-tick", plot_left - 8, y + 4, "end", "fill=\"#000\"", std::to_string(v));
    }
    out += "</g>\n";
}

// The residues the curve passes through: only those that have a score (a flat line at 0
// where no window fits would read as a score), every one of them, or, for a stretch of
// more than two residues per pixel, the lowest and the highest score of each pixel's
// residues in sequence order, so that the picture keeps every peak and trough at the size
// of a protein's plot.
std::vector<std::size_t> curve_points(const std::vector<std::int32_t>& scores, const scored_residues& scored) {
    constexpr std::size_t pixels = curve_pixels;
    std::vector<std::size_t> points;
    if (scored.last < scored.first) return points;
    const auto start = static_cast<std::size_t>(scored.first);
    const auto n = static_cast<std::size_t>(scored.last - scored.first + 1);
    // The plot is 890 units wide, so up to 1780 scored residues are drawn one by one.
    if (n <= 2 * pixels) {
        for (std::size_t p = start; p < start + n; ++p) points.push_back(p);
        return points;
    }
    points.reserve(2 * pixels);
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        // Integer arithmetic cuts the stretch into adjoining slices without gap or overlap. With
        // 2000 residues, pixel 0 takes offsets 0 and 1, while pixel 4 takes 8 to 10. As n is above
        // twice the pixel count here, each slice holds at least two residues and minmax_element
        // never gets an empty range.
        const auto first = scores.begin() + static_cast<std::ptrdiff_t>(start + pixel * n / pixels);
        const auto last = scores.begin() + static_cast<std::ptrdiff_t>(start + (pixel + 1) * n / pixels);
        const auto [lowest, highest] = std::minmax_element(first, last);
        const auto low = static_cast<std::size_t>(lowest - scores.begin());
        const auto high = static_cast<std::size_t>(highest - scores.begin());
        // The two extremes are put back in sequence order, so the line never runs backwards in x.
        points.push_back(std::min(low, high));
        if (low != high) points.push_back(std::max(low, high));
    }
    return points;
}

// Without scored residues the polyline is still written, with an empty list of points, so the
// element and its class are present in every plot.
void append_curve(std::string& out, std::string_view cls, std::string_view colour, const plot_frame& frame,
                  const std::vector<std::int32_t>& scores, const scored_residues& scored) {
    out += "<polyline class=\"";
    out += cls;
    out += "\" fill=\"none\" stroke=\"";
    out += colour;
    out += "\" stroke-width=\"1.3\" stroke-linejoin=\"round\" points=\"";
    bool first = true;
    for (const std::size_t p : curve_points(scores, scored)) {
        if (!first) out += ' ';
        first = false;
        append_svg_number(out, frame.x(static_cast<double>(p)));
        out += ',';
        append_svg_number(out, frame.y(scores[p]));
    }
    out += "\"/>\n";
}

// Above the plot, clear of the curves: the two curves and the threshold line.
void append_legend(std::string& out) {
    // The keys stand at fixed positions above plot_top; a longer text for the first or second
    // would run into the next one at 330 or 580.
    out += "<g class=\"legend\" font-size=\"12\">\n";
    append_svg_line(out, "legend-io", 80, 52, 110, 52, "stroke=\"" + std::string(io_colour) + "\" stroke-width=\"2\"");
    append_svg_text(out, "legend-io-label", 116, 56, "start", "fill=\"#000\"", "i-o helix (inside to outside)");
    append_svg_line(out, "legend-oi", 330, 52, 360, 52, "stroke=\"" + std::string(oi_colour) + "\" stroke-width=\"2\"");
    append_svg_text(out, "legend-oi-label", 366, 56, "start", "fill=\"#000\"", "o-i helix (outside to inside)");
    append_svg_line(out, "legend-threshold", 580, 52, 610, 52,
                "stroke=\"" + std::string(threshold_colour) + "\" stroke-width=\"1.2\" stroke-dasharray=\"6,4\"");
    append_svg_text(out, "threshold-label", 616, 56, "start", "fill=\"#000\"",
                "significance threshold " + std::to_string(threshold));
    out += "</g>\n";
}

void append_frame_lines(std::string& out, const plot_frame& frame) {
    const double zero = frame.y(0);
    append_svg_line(out, "zero", plot_left, zero, plot_right, zero, "stroke=\"#9a9a9a\" stroke-width=\"1\"");
    const double limit = frame.y(static_cast<double>(threshold));
    append_svg_line(out, "threshold", plot_left, limit, plot_right, limit,
                "stroke=\"" + std::string(threshold_colour) + "\" stroke-width=\"1.2\" stroke-dasharray=\"6,4\"");
}

void append_axes(std::string& out) {
    append_svg_line(out, "x-axis-line", plot_left, plot_bottom, plot_right, plot_bottom, "stroke=\"#000\" stroke-width=\"1\"");
    append_svg_line(out, "y-axis-line", plot_left, plot_top, plot_left, plot_bottom, "stroke=\"#000\" stroke-width=\"1\"");
    append_svg_text(out, "x-label", (plot_left + plot_right) / 2, 440, "middle", "font-size=\"13\" fill=\"#000\"",
                "residue");
    // Centred on the range of the scores, not on the whole plot height with its label strip: (98 +
    // 400) / 2 = 249. The rotation uses the same point as the text's x and y, so the label turns
    // about its own anchor. The escaped bytes are the multiplication sign in UTF-8, the encoding
    // the document declares.
    const double middle = (values_top + plot_bottom) / 2;
    out += "<text class=\"y-label\" x=\"20\" y=\"";
    append_svg_number(out, middle);
    out += "\" text-anchor=\"middle\" font-size=\"13\" fill=\"#000\" transform=\"rotate(-90 20 ";
    append_svg_number(out, middle);
    out += ")\">score of a helix centred here (log-odds \xc3\x97 100)</text>\n";
}

struct track_style {
    track_kind kind;
    std::string_view name;  // the data-kind attribute
    std::string_view key;   // the words of the key
    std::string_view colour;
};

// The order here is the order of the key under the track, and the first entry is what style_of
// falls back to for a kind not listed. The signal peptide shares its colour with its band in the
// plot.
constexpr std::array<track_style, 4> track_styles{{
    {track_kind::inside, "inside", "inside (cytoplasm)", "#e8a33d"},
    {track_kind::membrane, "membrane", "membrane helix", "#4d4d4d"},
    {track_kind::outside, "outside", "outside", "#5fb3a1"},
    {track_kind::signal_peptide, "signal-peptide", "signal peptide", signal_colour},
}};

const track_style& style_of(track_kind kind) {
    for (const track_style& style : track_styles)
        if (style.kind == kind) return style;
    return track_styles[0];
}

// The preferred topology as a coloured bar under the residue axis, with its key.
void append_track(std::string& out, const plot_frame& frame, const std::vector<track_segment>& track,
                  std::string_view note) {
    if (track.empty() && note.empty()) return;
    out += "<g class=\"topology-track\">\n";
    append_svg_text(out, "track-label", plot_left - 8, track_top + track_height - 3, "end",
                "font-size=\"12\" fill=\"#000\"", "topology");
    // With no segments the note takes the place of the bar, and the colour key is left out.
    if (track.empty()) {
        append_svg_text(out, "track-note", plot_left, track_top + track_height - 3, "start",
                    "font-size=\"12\" fill=\"#555\"", note);
        out += "</g>\n";
        return;
    }
    for (const track_segment& segment : track) {
        const track_style& style = style_of(segment.kind);
        const double left = frame.x(segment.from - 0.5);
        const double right = frame.x(segment.to + 0.5);
        const bool membrane = segment.kind == track_kind::membrane;
        // Membrane segments stand out by 2 units above and below the others, from 452 to 470
        // instead of 454 to 468.
        append_svg_rect(out, "track", left, track_top - (membrane ? 2 : 0), right - left,
                        track_height + (membrane ? 4 : 0), "fill=\"" + std::string(style.colour) + "\"",
                        " data-kind=\"" + std::string(style.name) + "\"" + residue_data(segment.from, segment.to));
    }
    double x = plot_left;
    for (const track_style& style : track_styles) {
        append_svg_rect(out, "track-key", x, 488, 12, 12, "fill=\"" + std::string(style.colour) + "\"");
        append_svg_text(out, "track-key-label", x + 17, 498, "start", "font-size=\"12\" fill=\"#000\"", style.key);
        // The text's width is estimated at 7 units per character, plus 40 for the box and the
        // gaps: the 18 characters of the first key put the second at 80 + 40 + 126 = 246. The size
        // counts bytes, so the estimate holds for ASCII keys only. All four keys are drawn,
        // whether or not the track uses them.
        x += 40 + 7.0 * static_cast<double>(style.key.size());
    }
    out += "</g>\n";
}

}  // namespace

// Segments are taken over as given, without clipping. With a signal peptide the regions must
// therefore already begin behind it, as prediction_plot arranges through regions_behind_signal.
std::vector<track_segment> topology_track(const std::vector<topology_region>& regions, std::int32_t signal_length) {
    std::vector<track_segment> track;
    if (signal_length > 0) track.push_back({track_kind::signal_peptide, 1, signal_length});
    for (const topology_region& region : regions) {
        const track_kind kind = region.kind == region_kind::membrane ? track_kind::membrane
                                : region.kind == region_kind::inside ? track_kind::inside
                                                                     : track_kind::outside;
        track.push_back({kind, region.first, region.last});
    }
    return track;
}

plot_data prediction_plot(std::string title, const sequence_prediction& prediction, std::int32_t min_len,
                          std::int32_t signal_length) {
    plot_data data{std::move(title), prediction.scores.io_score, prediction.scores.oi_score, model_bands(prediction)};
    // The shortest allowed helix decides how close to the ends a score can be centred, so the
    // minimum length is passed for both arguments.
    data.window_edge = helix_half_widths(min_len, min_len).half_min;
    data.signal_end = signal_length;
    const std::int32_t n = static_cast<std::int32_t>(data.io_score.size()) - 1;
    const topology_model* model = preferred_topology(prediction);
    // With a signal peptide the track holds at least that segment, even without a model, so the
    // note below is set only when there is neither a signal peptide nor a model with helices.
    if (signal_length > 0) data.track = topology_track(regions_behind_signal(model, n, signal_length), signal_length);
    else if (model != nullptr && !model->helices.empty()) data.track = topology_track(topology_regions(*model, n), 0);
    if (data.track.empty()) data.track_note = "no significant helix, no topology model";
    return data;
}

// Without a preferred topology there are no bands. Otherwise they keep the order of the model's
// helices, on which the label placement in append_bands depends.
std::vector<plot_band> model_bands(const sequence_prediction& prediction) {
    std::vector<plot_band> bands;
    const topology_model* model = preferred_topology(prediction);
    if (model == nullptr) return bands;
    for (const helix& h : model->helices) bands.push_back({h.from_pos, h.to_pos, h.is_io ? "i-o" : "o-i"});
    return bands;
}

std::string render_score_plot(const plot_data& data) {
    plot_frame frame;
    // At least 1, since plot_frame::x divides by it; an empty prediction still gives a complete
    // picture with axes and legend.
    frame.residues = std::max<std::int64_t>(1, static_cast<std::int64_t>(data.io_score.size()) - 1);
    frame.scores = make_score_axis(data);
    std::string out;
    out.reserve(4096 + 40 * std::min(static_cast<std::size_t>(frame.residues), 2 * curve_pixels));
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The canvas size is repeated here as text, so a change of canvas_width or canvas_height has
    // to be made in this line too.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"520\" viewBox=\"0 0 1000 520\" "
           "font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
    out += "<title>" + xml_text(data.title) + "</title>\n";
    out += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + std::to_string(static_cast<int>(canvas_width)) +
           "\" height=\"" + std::to_string(static_cast<int>(canvas_height)) + "\" fill=\"#fff\"/>\n";
    append_svg_text(out, "plot-title", canvas_width / 2, 30, "middle", "font-size=\"16\" font-weight=\"bold\" fill=\"#000\"",
                data.title);
    // SVG paints in document order, so what comes later covers what came before: grid first, then
    // the translucent bands, then the zero and threshold lines, and the curves on top of them.
    append_score_grid(out, frame);
    append_bands(out, frame, data);
    append_frame_lines(out, frame);
    const scored_residues scored = scored_stretch(data);
    append_curve(out, "io-curve", io_colour, frame, data.io_score, scored);
    append_curve(out, "oi-curve", oi_colour, frame, data.oi_score, scored);
    append_axes(out);
    append_residue_ticks(out, residue_axis{frame.residues, plot_left, plot_right}, plot_bottom);
    append_track(out, frame, data.track, data.track_note);
    append_legend(out);
    out += "</svg>\n";
    return out;
}

// Turns a sequence id into a file name of at most 105 characters. Bytes other than ASCII letters,
// digits, dot, hyphen and underscore become underscores, so a|b gives a_b.svg. Different ids can
// end up with one name, as a/b does here, or as ids that differ only after their first 100 bytes;
// keeping them apart is left to the caller.
std::string plot_file_name(std::string_view id) {
    constexpr std::size_t longest_stem = 100;
    std::string stem;
    for (char c : id.substr(0, longest_stem)) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        stem += kept ? c : '_';
    }
    // A leading dot would make the file hidden, so .x becomes _.x.svg, and an empty id becomes
    // _.svg.
    if (stem.empty() || stem.front() == '.') stem.insert(stem.begin(), '_');
    return stem + ".svg";
}

}  // namespace quilon::tools
