// The score plots: well-formed SVG whose curve points, bands, signal peptide, topology
// track and threshold line sit where the axes say, with the labels clear of the curves;
// the scanner's plots against its other formats; quilon-plot on the program's plot file;
// safe file names.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include "common/model_files.h"
#include "common/score_plot.h"
#include "plot/plot_file.h"
#include "tools/plot_xml.h"
#include "tools/tool_test_support.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;
using test::split_fields;
using test::split_lines;
using test::xml_element;

// A linear map from data values to picture coordinates, read off two tick marks.
struct axis_map {
    // Negative for the y axis, where higher scores stand at smaller y, since SVG counts y
    // downwards. As an example, ticks 0 at 100 and 100 at 300 give scale 2 and offset 100, so 50
    // maps to 200.
    double scale = 0;
    double offset = 0;
    double operator()(double value) const { return offset + scale * value; }
};

// Tick marks (lines of class mark_class) and their labels (texts of class label_class),
// in the same order; `coordinate` is the attribute of the mark that carries the position.
axis_map read_axis(const xml_element& svg, const std::string& mark_class, const std::string& label_class,
                   const std::string& coordinate) {
    // Marks and labels are separate elements in the picture; they are collected in document order
    // and paired by position, the first label with the first mark and so on.
    std::vector<const xml_element*> lines, texts;
    svg.find_all("line", lines);
    svg.find_all("text", texts);
    std::vector<std::pair<double, double>> ticks;  // value, position
    std::vector<double> positions;
    for (const xml_element* line : lines)
        if (line->attribute("class") == mark_class) positions.push_back(std::stod(line->attribute(coordinate)));
    std::size_t k = 0;
    for (const xml_element* text : texts)
        if (text->attribute("class") == label_class && k < positions.size())
            ticks.emplace_back(std::stod(text->text), positions[k++]);
    EXPECT_GE(ticks.size(), 2u) << mark_class;
    // EXPECT_GE above does not end the function, and ASSERT_GE cannot be used in one that returns
    // a value. Without this line front() and back() would be read from an empty list, or a single
    // tick would divide by zero.
    if (ticks.size() < 2) return {};
    // The outermost ticks are used because rounding in their positions then weighs least on the
    // slope.
    const auto& [v1, p1] = ticks.front();
    const auto& [v2, p2] = ticks.back();
    axis_map map;
    map.scale = (p2 - p1) / (v2 - v1);
    map.offset = p1 - map.scale * v1;
    // The two end ticks fit by construction; the ones between them show that the axis is linear
    // and that each label stands at its own mark.
    for (const auto& [v, p] : ticks) EXPECT_NEAR(map(v), p, 0.11) << mark_class << " tick " << v;
    return map;
}

// Collects the points of all polylines of the class, in document order, so a curve drawn in
// several pieces comes back as one list.
std::vector<std::pair<double, double>> curve_points(const xml_element& svg, const std::string& cls) {
    std::vector<const xml_element*> polylines;
    svg.find_all("polyline", polylines);
    std::vector<std::pair<double, double>> points;
    for (const xml_element* line : polylines) {
        if (line->attribute("class") != cls) continue;
        for (const std::string& point : split_fields(line->attribute("points"), ' ')) {
            // A blank at the end of the list or two in a row give an empty field, which is not a
            // point.
            if (point.empty()) continue;
            const auto xy = split_fields(point, ',');
            points.emplace_back(std::stod(xy.at(0)), std::stod(xy.at(1)));
        }
    }
    return points;
}

// Edges are in picture coordinates, not residues; the checks turn residue numbers into pixels with
// the x axis before they compare.
struct band_box {
    double left, right;
    std::string label;
};

// The k-th text of class band-label goes to the k-th rectangle of class band, so both must be
// drawn in the same order. A band without a label keeps an empty one and fails the comparison in
// the caller.
std::vector<band_box> bands_of(const xml_element& svg) {
    std::vector<const xml_element*> rects, texts;
    svg.find_all("rect", rects);
    svg.find_all("text", texts);
    std::vector<band_box> bands;
    for (const xml_element* rect : rects) {
        if (rect->attribute("class") != "band") continue;
        const double x = std::stod(rect->attribute("x"));
        bands.push_back({x, x + std::stod(rect->attribute("width")), ""});
    }
    std::size_t k = 0;
    for (const xml_element* text : texts)
        if (text->attribute("class") == "band-label" && k < bands.size()) bands[k++].label = text->text;
    return bands;
}

struct track_box {
    double left, right;
    std::string kind;
};

// Works like bands_of, but the kind is an attribute of the rectangle itself, so nothing has to be
// paired.
std::vector<track_box> track_of(const xml_element& svg) {
    std::vector<const xml_element*> rects;
    svg.find_all("rect", rects);
    std::vector<track_box> track;
    for (const xml_element* rect : rects) {
        if (rect->attribute("class") != "track") continue;
        const double x = std::stod(rect->attribute("x"));
        track.push_back({x, x + std::stod(rect->attribute("width")), rect->attribute("data-kind")});
    }
    return track;
}

// Gives the first text of the class, or null when there is none. The pointer leads into the parsed
// document, so it is valid only while that document lives.
const xml_element* text_of_class(const xml_element& svg, const std::string& cls) {
    std::vector<const xml_element*> texts;
    svg.find_all("text", texts);
    for (const xml_element* text : texts)
        if (text->attribute("class") == cls) return text;
    return nullptr;
}

// These are the values the picture carries in data-kind, so a change of the words there has to be
// made here too.
std::string kind_name(track_kind kind) {
    switch (kind) {
        case track_kind::inside: return "inside";
        case track_kind::membrane: return "membrane";
        case track_kind::outside: return "outside";
        case track_kind::signal_peptide: return "signal-peptide";
    }
    return "";
}

// Everything the picture claims, checked against the numbers it was drawn from: the curves
// only where a helix window fits (behind the signal peptide, if any), the bands, the
// signal peptide, the topology track, and the threshold line with its label in the legend
// above every curve.
void expect_plot_shows(const std::string& svg_text, const plot_data& data) {
    // svg and the element pointers below refer into doc, so it has to stay alive to the end of the
    // function.
    const test::xml_document doc = test::parse_xml(svg_text);
    // A failed ASSERT leaves only this function, and the calling test goes on. It also needs the
    // function to return void.
    ASSERT_EQ(doc.error, "");
    ASSERT_TRUE(doc.root);
    const xml_element& svg = *doc.root;
    EXPECT_EQ(svg.name, "svg");
    EXPECT_EQ(svg.attribute("xmlns"), "http://www.w3.org/2000/svg");
    const xml_element* title = text_of_class(svg, "plot-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, data.title);

    const axis_map x = read_axis(svg, "x-tick-mark", "x-tick", "x1");
    const axis_map y = read_axis(svg, "y-tick-mark", "y-tick", "y1");
    // The score vectors are indexed by residue number from 1, with an unused element 0, so the
    // sequence length is one less than their size.
    const auto n = static_cast<std::int32_t>(data.io_score.size()) - 1;
    // A window reaches window_edge residues to each side of its centre and may not touch the
    // signal peptide. With 120 residues, a signal peptide of 20 and an edge of 8, the centres run
    // from 29 to 112, which is 84 points.
    const std::int32_t first = data.signal_end + data.window_edge + 1;
    const std::int32_t last = n - data.window_edge;
    // The highest point is the one with the smallest y. The start value is far below any picture,
    // so with no curve drawn the legend check further down still holds.
    double highest_point = 1e9;
    for (const auto& [cls, scores] : {std::pair{"io-curve", &data.io_score}, std::pair{"oi-curve", &data.oi_score}}) {
        const auto points = curve_points(svg, cls);
        // The clamp covers sequences shorter than a window: 2 residues with an edge of 8 give
        // first 9 and last -6, which must mean no points and not a negative count.
        ASSERT_EQ(points.size(), static_cast<std::size_t>(std::max(last - first + 1, 0))) << cls;
        for (std::int32_t p = first; p <= last; ++p) {
            const auto& [px, py] = points[static_cast<std::size_t>(p - first)];
            EXPECT_NEAR(px, x(p), 0.2) << cls << " residue " << p;
            EXPECT_NEAR(py, y((*scores)[static_cast<std::size_t>(p)]), 0.2) << cls << " residue " << p;
            highest_point = std::min(highest_point, py);
        }
    }
    const auto drawn = bands_of(svg);
    ASSERT_EQ(drawn.size(), data.bands.size());
    for (std::size_t k = 0; k < data.bands.size(); ++k) {
        // A residue is one unit wide and centred on its number, so 10..30 spans 9.5 to 30.5, and a
        // band that starts at 31 touches it without a gap.
        EXPECT_NEAR(drawn[k].left, x(data.bands[k].from - 0.5), 0.2) << k;
        EXPECT_NEAR(drawn[k].right, x(data.bands[k].to + 0.5), 0.2) << k;
        EXPECT_EQ(drawn[k].label, data.bands[k].label);
    }
    std::vector<const xml_element*> rects;
    svg.find_all("rect", rects);
    int signal_bands = 0;
    for (const xml_element* rect : rects) {
        if (rect->attribute("class") != "signal-band") continue;
        ++signal_bands;
        EXPECT_NEAR(std::stod(rect->attribute("x")), x(0.5), 0.2);
        EXPECT_NEAR(std::stod(rect->attribute("x")) + std::stod(rect->attribute("width")), x(data.signal_end + 0.5), 0.2);
    }
    // Exactly one rectangle if there is a signal peptide. Without one there must be none, not even
    // one of no width.
    EXPECT_EQ(signal_bands, data.signal_end > 0 ? 1 : 0);
    const auto track = track_of(svg);
    ASSERT_EQ(track.size(), data.track.size());
    for (std::size_t k = 0; k < track.size(); ++k) {
        EXPECT_NEAR(track[k].left, x(data.track[k].from - 0.5), 0.2) << k;
        EXPECT_NEAR(track[k].right, x(data.track[k].to + 0.5), 0.2) << k;
        EXPECT_EQ(track[k].kind, kind_name(data.track[k].kind)) << k;
    }

    std::vector<const xml_element*> lines;
    svg.find_all("line", lines);
    int thresholds = 0;
    for (const xml_element* line : lines) {
        if (line->attribute("class") != "threshold") continue;
        ++thresholds;
        // The line is checked through the y axis read from the ticks, so it must agree with the
        // printed scale and not with a fixed pixel.
        EXPECT_NEAR(std::stod(line->attribute("y1")), y(500), 0.2);
        EXPECT_EQ(line->attribute("y1"), line->attribute("y2"));
    }
    EXPECT_EQ(thresholds, 1);
    // The label stands a line above the highest curve point and apart from the other
    // entries of the legend (12-pixel letters, at most 7.5 pixels wide).
    const xml_element* label = text_of_class(svg, "threshold-label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "significance threshold 500");
    // The y of a text is its baseline, so the curves have to stay more than one letter height
    // below it.
    EXPECT_LT(std::stod(label->attribute("y")), highest_point - 12);
    const double label_left = std::stod(label->attribute("x"));
    for (const char* other : {"legend-io-label", "legend-oi-label"}) {
        const xml_element* text = text_of_class(svg, other);
        ASSERT_NE(text, nullptr);
        const double left = std::stod(text->attribute("x"));
        // The width of the other legend texts is estimated from above, at 7.5 pixels a letter, so
        // this holds without knowing the font.
        EXPECT_LT(left + 7.5 * static_cast<double>(text->text.size()), label_left) << other;
    }
    const xml_element* y_label = text_of_class(svg, "y-label");
    ASSERT_NE(y_label, nullptr);
    EXPECT_EQ(y_label->text, "score of a helix centred here (log-odds \xc3\x97 100)");
}

TEST(PlotSvg, CurvesBandsAndThresholdWhereTheNumbersSay) {
    plot_data data;
    // Holds '<', '>', '&' and quotes, which must be escaped in the SVG and come back unchanged
    // from the parser.
    data.title = "sp|X|<odd> & \"quoted\"";
    data.io_score = {0};
    data.oi_score = {0};
    for (int p = 1; p <= 120; ++p) {
        // The scores are zero for residues 1 to 8 and 113 to 120, where a window with an edge of 8
        // does not fit; the curves must leave these residues out.
        data.io_score.push_back(p <= 8 || p > 112 ? 0 : static_cast<std::int32_t>(900 * std::sin(p / 9.0)));
        data.oi_score.push_back(p <= 8 || p > 112 ? 0 : -300 + 7 * p);
    }
    data.window_edge = 8;
    // The first two helices meet at 30 and 31 without a loop, and the last one ends with the
    // sequence; the track has the same segments with the loops filled in.
    data.bands = {{10, 30, "i-o"}, {31, 52, "o-i"}, {100, 120, "i-o"}};
    data.track = {{track_kind::inside, 1, 9},
                  {track_kind::membrane, 10, 30},
                  {track_kind::membrane, 31, 52},
                  {track_kind::inside, 53, 99},
                  {track_kind::membrane, 100, 120}};
    expect_plot_shows(render_score_plot(data), data);
}

TEST(PlotSvg, SignalPeptideMarkedAndLeftOutOfTheCurves) {
    plot_data data;
    data.title = "secreted";
    // 121 elements are 120 residues and the unused element 0.
    data.io_score.assign(121, 0);
    data.oi_score.assign(121, 0);
    // Behind a signal peptide of 20 residues the first score is that of residue 29.
    for (int p = 29; p <= 112; ++p) {
        // The i-o scores lie between -700 and 460, the o-i scores between 30 and 1500, so one
        // curve stays below the threshold while the other goes well above it and pushes against
        // the legend.
        data.io_score[p] = 40 * (p % 30) - 700;
        data.oi_score[p] = 1500 - 30 * (p % 50);
    }
    data.window_edge = 8;
    data.signal_end = 20;
    data.bands = {{41, 60, "o-i"}};
    data.track = {{track_kind::signal_peptide, 1, 20},
                  {track_kind::outside, 21, 40},
                  {track_kind::membrane, 41, 60},
                  {track_kind::inside, 61, 120}};
    const std::string svg = render_score_plot(data);
    expect_plot_shows(svg, data);
    // Parsed again because the shared check looks at the rectangle of the signal peptide but not
    // at its label. The document is kept in a variable since label points into it.
    const test::xml_document doc = test::parse_xml(svg);
    const xml_element* label = text_of_class(*doc.root, "signal-label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "signal peptide");
}

TEST(PlotSvg, TinyAndFlatSequencesStillHaveAxes) {
    for (int n : {2, 17}) {
        // All scores are equal, so lowest and highest do not span a range; the y axis still needs
        // two ticks with different values, or read_axis has no slope to compute.
        plot_data data{"tiny", std::vector<std::int32_t>(n + 1, 0), std::vector<std::int32_t>(n + 1, 0), {}};
        expect_plot_shows(render_score_plot(data), data);
        // Too short for any window: no curve at all, still a well-formed picture.
        data.window_edge = 8;
        // With 8 residues off each end, 17 residues leave one point, that of residue 9, and 2
        // leave none. The shared check works out both counts.
        expect_plot_shows(render_score_plot(data), data);
    }
    // One residue: a single point in the middle, still a well-formed picture.
    const plot_data one{"one", {0, 7}, {0, -7}, {{1, 1, "i-o"}}};
    const test::xml_document doc = test::parse_xml(render_score_plot(one));
    EXPECT_EQ(doc.error, "");
    // The count has to hold before the next line takes element 0.
    ASSERT_EQ(curve_points(*doc.root, "io-curve").size(), 1u);
    EXPECT_NEAR(curve_points(*doc.root, "io-curve")[0].first, 525, 0.05);
}

// A plot is 890 pixels wide: up to two residues per pixel every residue is drawn; beyond,
// each pixel keeps its lowest and highest score, so the file stays small and the curve
// keeps every spike.
TEST(PlotSvg, LongSequencesAreThinnedToTwoPointsPerPixel) {
    // 1780 is twice 890, the longest sequence drawn residue by residue, and 1781 the first to be
    // thinned. Ten million shows that the size of the file does not grow with the sequence.
    for (const std::int32_t n : {1780, 1781, 10'000'000}) {
        SCOPED_TRACE(n);
        plot_data data{"long", {0}, {0}, {}};
        for (std::int32_t p = 1; p <= n; ++p) {
            data.io_score.push_back(static_cast<std::int32_t>(300 * std::sin(p / 50.0)));
            data.oi_score.push_back(p % 7 - 3);
        }
        // The spikes fall on different residues in the two curves, at 1384 and 593 for 1780
        // residues. Thinning by taking every so-and-so-many-th residue would miss them in the long
        // sequence.
        data.io_score[static_cast<std::size_t>(n * 7 / 9)] = 5000;  // one residue wide
        data.oi_score[static_cast<std::size_t>(n / 3)] = -4000;
        const std::string svg = render_score_plot(data);
        EXPECT_LT(svg.size(), 100'000u);
        const test::xml_document doc = test::parse_xml(svg);
        ASSERT_EQ(doc.error, "");
        const axis_map y = read_axis(*doc.root, "y-tick-mark", "y-tick", "y1");
        // Highest and lowest score of each curve. The i-o spike is the only score above 300, and
        // the o-i spike lies far below the -3 to 3 of the pattern. The sine loses its fraction in
        // the cast, so its lowest score is about -299, which the tolerance has to cover.
        for (const auto& [cls, highest, lowest] : {std::tuple{"io-curve", 5000, -300}, std::tuple{"oi-curve", 3, -4000}}) {
            const auto points = curve_points(*doc.root, cls);
            if (n == 1780) {
                EXPECT_EQ(points.size(), 1780u) << cls;
            }
            EXPECT_LE(points.size(), 1780u) << cls;
            double top = 1e9, bottom = -1e9;
            for (std::size_t k = 0; k < points.size(); ++k) {
                if (k > 0) {
                    // Two points of one pixel may share an x, so equal values are allowed, but the
                    // curve must not run backwards when the lowest and highest score are put in
                    // order.
                    EXPECT_GE(points[k].first, points[k - 1].first) << cls << " point " << k;
                }
                top = std::min(top, points[k].second);
                bottom = std::max(bottom, points[k].second);
            }
            EXPECT_NEAR(top, y(highest), 0.2) << cls;
            EXPECT_NEAR(bottom, y(lowest), 0.2) << cls;
        }
    }
}

// The regions of each sequence's gff3 features as a topology track.
std::map<std::string, std::vector<track_segment>> gff3_tracks(const std::string& gff3) {
    // Looked up with at(), so a feature type that is not listed here throws and fails the test
    // instead of being dropped from the track.
    const std::map<std::string, track_kind> kinds = {{"signal_peptide", track_kind::signal_peptide},
                                                     {"cytoplasmic_polypeptide_region", track_kind::inside},
                                                     {"transmembrane_polypeptide_region", track_kind::membrane},
                                                     {"non_cytoplasmic_polypeptide_region", track_kind::outside}};
    std::map<std::string, std::vector<track_segment>> tracks;
    for (const std::string& line : split_lines(gff3)) {
        if (line.starts_with("#")) continue;
        const auto f = split_fields(line, '\t');
        // Sequence id, type, start and end are columns 1, 3, 4 and 5. GFF3 counts residues from 1
        // and includes the end, as track_segment does, so the numbers are taken as they are.
        tracks[f[0]].push_back({kinds.at(f[2]), std::stoi(f[3]), std::stoi(f[4])});
    }
    return tracks;
}

// The plots quilon-scan writes, against what its other formats say of the same proteins:
// the bands are the helices of the tsv rows, the track the regions of the gff3 features,
// the signal peptide the tsv's; the scores those of the prediction.
void expect_scanner_plots_match(const std::string& fasta, const std::string& matrix,
                                const std::vector<std::string>& switches) {
    const quilon::test::temp_dir dir;
    // Holds what both runs share. The input file has to stay the last argument, because the switch
    // to gff3 is inserted just before it.
    std::vector<std::string> args = {"--method", "matrix", "--matrix", matrix, "--plots", dir.path.string()};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back(fasta);
    const test::tool_output tsv = test::run_tool(scan_main, "quilon-scan", args);
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    args.insert(args.end() - 1, {"-f", "gff3"});
    const test::tool_output gff3 = test::run_tool(scan_main, "quilon-scan", args);
    ASSERT_EQ(gff3.status, 0) << gff3.err;

    std::map<std::string, plot_data> expected;
    for (const std::string& line : split_lines(tsv.out)) {
        if (line.starts_with("# ")) continue;  // the version and model files
        const auto f = split_fields(line, '\t');
        if (f[0] == "id") continue;
        // A protein has one row for each helix, so the first row creates its plot data and later
        // rows add bands to it.
        plot_data& data = expected[f[0]];
        data.title = f[0];
        // The shortest helix is 17 residues, which is 8 on each side of the centre.
        data.window_edge = 8;
        // The tenth column, the end of the signal peptide, is read only if the row has that many;
        // "NA" leaves signal_end as it was.
        if (f.size() > 9 && f[9] != "NA") data.signal_end = std::stoi(f[9]);
        // A protein without helices still has a row, with 0 in the third column. It gets an entry
        // in expected, and so a plot to check, but no band.
        if (f[2] != "0") data.bands.push_back({std::stoi(f[3]), std::stoi(f[4]), f[7]});
    }
    for (auto& [id, track] : gff3_tracks(gff3.out)) expected.at(id).track = track;
    matrix_set matrices;
    std::string error;
    ASSERT_TRUE(load_matrices(matrix, -1, matrices, error)) << error;
    std::unique_ptr<signal_peptide_model> signal;
    // Any switch at all is taken to mean signal peptides. A caller that passes another one needs a
    // different condition here, or the scores will be computed behind a signal peptide.
    if (!switches.empty()) {
        signal = load_signal_model("", matrix, error);
        ASSERT_TRUE(signal) << error;
    }
    std::size_t entry = 0;
    const std::vector<std::string> lines = split_lines(quilon::test::read_file(fasta));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (!lines[k].starts_with(">")) continue;
        // The position of the blank is counted with the '>', the id without it, hence the - 1: in
        // ">ab cd" the blank is at 3 and the id is 2 long. The ids must be those the scanner
        // prints, or at() below throws.
        const std::string id = lines[k].substr(1, lines[k].find(' ') - 1);
        std::string residues;
        for (std::size_t r = k + 1; r < lines.size() && !lines[r].starts_with(">"); ++r) residues += lines[r];
        // The scores are not in the tsv or the gff3, so they are computed again in the test, with
        // the helix lengths 17 and 35.
        const sequence_prediction prediction =
            signal ? predict_with_signal_peptide(matrices, *signal, residues, 17, 35).prediction
                   : predict_sequence(matrices, residues, 17, 35);
        plot_data& data = expected.at(id);
        data.io_score = prediction.scores.io_score;
        data.oi_score = prediction.scores.oi_score;
        SCOPED_TRACE(id);
        expect_plot_shows(quilon::test::read_file(dir.path / plot_file_name(id)), data);
        ++entry;
    }
    // Each entry of the fixture was checked, and the scanner reported no further ids.
    EXPECT_EQ(entry, expected.size());
}

TEST(PlotSvg, ScannerPlotsShowThePreferredModel) {
    expect_scanner_plots_match(test::proteins_fasta(), test::matrix_fixture(), {});
}

TEST(PlotSvg, ScannerPlotsShowTheSignalPeptides) {
    // The slash at the end belongs to the path, since the file names are appended to it directly.
    const std::string signal_dir = test::fixture_path("signal/");
    expect_scanner_plots_match(signal_dir + "proteins.fasta", signal_dir + "matrix.tab", {"--signal-peptides"});
}

// ---- quilon-plot -----------------------------------------------------------------------

struct program_plot {
    // This is a path, which the tests hand to quilon-plot or read themselves, while report is the
    // text of the report.
    std::string plot_file;
    std::string report;
};

// Runs the program on one fixture protein with a plot file.
program_plot run_program_with_plot(const fs::path& dir, const std::string& name) {
    const std::vector<std::string> fasta = split_lines(quilon::test::read_file(test::proteins_fasta()));
    std::string one;
    for (std::size_t k = 0; k < fasta.size(); ++k) {
        // The '|' before and the blank after the name keep a longer name that contains it from
        // matching.
        if (fasta[k].find("|" + name + " ") == std::string::npos) continue;
        one = fasta[k] + "\n";
        for (std::size_t s = k + 1; s < fasta.size() && fasta[s][0] != '>'; ++s) one += fasta[s] + "\n";
    }
    quilon::test::write_file(dir / "x.fasta", one);
    // No option names the matrix; it lies as matrix.tab in the directory the program runs in.
    // Overwriting lets a test call this twice with the same directory.
    fs::copy_file(test::matrix_fixture(), dir / "matrix.tab", fs::copy_options::overwrite_existing);
    const auto run = quilon::test::run_binary(
        {QUILON_BINARY, {"-def", "-in=x.fasta", "-out=r.txt", "-out3=x.plot"}, dir, "", {}, "quilon"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return {(dir / "x.plot").string(), quilon::test::read_file(dir / "r.txt")};
}

// The preferred model's rows of section 3.
std::vector<plot_band> report_bands(const std::string& report) {
    const std::vector<std::string> lines = split_lines(report);
    std::vector<plot_band> bands;
    std::size_t k = 0;
    while (k < lines.size() && lines[k].rfind("-----> ", 0) != 0) ++k;
    // Steps over the verdict line and the two lines after it to the first helix; the table ends at
    // an empty line. If there is no verdict line, k is already at the end and the result is empty,
    // which the caller checks.
    for (k += 3; k < lines.size() && !lines[k].empty(); ++k) {
        int number, from, to, length, score;
        char orientation[4] = {};
        // "%3s" fits the three letters of "i-o" and the closing zero into the four characters of
        // orientation. All six fields must be read.
        EXPECT_EQ(std::sscanf(lines[k].c_str(), "%d %d %d (%d) %d %3s", &number, &from, &to, &length, &score, orientation), 6);
        bands.push_back({from, to, orientation});
    }
    return bands;
}

TEST(PlotTool, DrawsTheProgramsPlotFileWithItsModel) {
    const quilon::test::temp_dir dir;
    const program_plot run = run_program_with_plot(dir.path, "AQP1_HUMAN");
    plot_file_data data;
    std::string error;
    ASSERT_TRUE(parse_plot_file(quilon::test::read_file(run.plot_file), data, error)) << error;
    EXPECT_EQ(data.name, "x.fasta");
    EXPECT_EQ(data.min_len, 17);
    EXPECT_EQ(data.max_len, 35);
    EXPECT_EQ(data.residues.size(), 269u);
    const std::vector<plot_band> bands = report_bands(run.report);
    ASSERT_FALSE(bands.empty());

    const test::tool_output plot =
        test::run_tool(plot_main, "quilon-plot", {"--matrix", test::matrix_fixture(), run.plot_file});
    EXPECT_EQ(plot.status, 0);
    EXPECT_EQ(plot.err, "");
    // The scores come from the plot file and the bands from the report; quilon-plot sees only the
    // plot file and the matrix, so it has to arrive at the same helices by itself.
    plot_data shown{"x.fasta", data.io_score, data.oi_score, bands};
    shown.window_edge = 8;
    // The track is the scanner's topology of the same protein with the same matrix.
    const test::tool_output gff3 = test::run_scan({"-f", "gff3", (dir.path / "x.fasta").string()});
    shown.track = gff3_tracks(gff3.out).at("sp|P29972|AQP1_HUMAN");
    expect_plot_shows(plot.out, shown);
    // The same file after a CRLF system: the same picture, no carriage return in its title.
    std::string crlf;
    // Doubles up each line end to "\r\n" and copies all other characters as they are.
    for (const char c : quilon::test::read_file(run.plot_file)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // "-" takes the plot file from standard input, so this also covers reading without a path.
    const test::tool_output from_crlf = test::run_tool(plot_main, "quilon-plot", {"--matrix", test::matrix_fixture(), "-"}, crlf);
    EXPECT_EQ(from_crlf.status, 0) << from_crlf.err;
    EXPECT_EQ(from_crlf.out, plot.out);

    const std::string svg_path = (dir.path / "p.svg").string();
    const test::tool_output titled = test::run_tool(plot_main, "quilon-plot",
                                                    {"-m", test::matrix_fixture(), "--title", "AQP1 & co", "-o",
                                                     svg_path, "-"}, quilon::test::read_file(run.plot_file));
    EXPECT_EQ(titled.status, 0) << titled.err;
    // Only the title differs from the first picture; the '&' in it has to be escaped in the file.
    shown.title = "AQP1 & co";
    expect_plot_shows(quilon::test::read_file(svg_path), shown);
}

TEST(PlotTool, WithoutTheMatchingMatrixTheCurvesComeWithoutBands) {
    const quilon::test::temp_dir dir;
    const program_plot run = run_program_with_plot(dir.path, "OPSD_HUMAN");
    std::string text = quilon::test::read_file(run.plot_file);
    plot_file_data data;
    std::string error;
    ASSERT_TRUE(parse_plot_file(text, data, error));

    // Scores that the matrix does not give.
    const std::size_t line = text.find("\n  ", text.find("# s,")) + 1;
    // The i-o score fills the 10 characters after the comma behind the residue. The new text is
    // also 10 wide, so only the number changes and the row keeps its layout.
    text.replace(text.find(',', line) + 1, 10, "     99999");
    // The changed row is that of residue 1. The picture must show the score of the file, not the
    // one the matrix would give.
    data.io_score[1] = 99999;
    const test::tool_output changed =
        test::run_tool(plot_main, "quilon-plot", {"--matrix", test::matrix_fixture(), "-"}, text);
    EXPECT_EQ(changed.status, 0);
    // Scores that do not fit the matrix cost the plot its helices but are no failure: the status
    // is 0 and the curves are drawn.
    EXPECT_EQ(changed.err, "quilon-plot: the scores of the plot file do not come from " + test::matrix_fixture() +
                               "; the plot shows no helices\n");
    plot_data bare{"x.fasta", data.io_score, data.oi_score, {}};
    bare.window_edge = 8;
    expect_plot_shows(changed.out, bare);

    const std::string broken = (dir.path / "broken.tab").string();
    quilon::test::write_file(broken, "nothing\n");
    const test::tool_output unusable = test::run_tool(plot_main, "quilon-plot", {"--matrix", broken, run.plot_file});
    EXPECT_EQ(unusable.status, 0);
    // Searched for and not compared as a whole, so other lines may stand around it on standard
    // error.
    EXPECT_NE(unusable.err.find("quilon-plot: the matrix file '" + broken +
                                "' is not usable; the plot shows no helices\n"), std::string::npos) << unusable.err;
}

TEST(PlotTool, RefusesWhatIsNoPlotFile) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "line 0: not a quilon plot file"},
        {"hello\n", "line 1: not a quilon plot file"},
        {"# QUILON prediction graphics output for : a\n# minimal TM segment length : x\n", "line 2: expected the minimal"},
        {"# QUILON prediction graphics output for : a\n# minimal TM segment length : 17\n"
         "# maximal TM segment length : 35\n# s,       i-o,       o-i\n  A,   1,   2\n  B,   1\n",
         "line 6: expected a residue and two scores"},
        {"# QUILON prediction graphics output for : a\n# minimal TM segment length : 17\n"
         "# maximal TM segment length : 35\n# s,       i-o,       o-i\n AB,   1,   2\n",
         "line 5: expected a residue and two scores"},
    };
    for (const auto& [text, message] : cases) {
        // Without a file argument the tool reads standard input and calls it "-" in its messages.
        const test::tool_output r = test::run_tool(plot_main, "quilon-plot", {}, text);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("quilon-plot: -: " + message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const test::tool_output two = test::run_tool(plot_main, "quilon-plot", {"a", "b"});
    // Two inputs are a mistake on the command line, status 2, while a file that cannot be parsed
    // gives 1.
    EXPECT_EQ(two.status, 2);
}

TEST(PlotFileNames, DerivedSafelyFromTheId) {
    // Letters, digits, '.', '-' and '_' stay; other bytes become '_' one by one, so a two-byte
    // letter gives two. A leading dot gets a '_' in front: "../../etc/passwd" turns into
    // ".._.._etc_passwd" and then "_.._.._etc_passwd". Long ids are cut to 100 characters before
    // ".svg".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sp|P02724|GLPA_HUMAN", "sp_P02724_GLPA_HUMAN.svg"},
        {"../../etc/passwd", "_.._.._etc_passwd.svg"},
        {".hidden", "_.hidden.svg"},
        {"a/b\\c d\te", "a_b_c_d_e.svg"},
        {"Q9-2.v1", "Q9-2.v1.svg"},
        {"\xc3\xa9t\xc3\xa9", "__t__.svg"},
        {std::string(150, 'x'), std::string(100, 'x') + ".svg"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(plot_file_name(id), name) << id;
}

}  // namespace
}  // namespace quilon::tools
