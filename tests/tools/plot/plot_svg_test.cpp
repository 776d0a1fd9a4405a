// The score plots: well-formed SVG whose curve points, bands and threshold line sit where
// the axes say; quilon-plot on the program's plot file; safe file names.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <tuple>

#include "plot/plot_file.h"
#include "tools/plot_xml.h"
#include "tools/tool_test_support.h"
#include "common/score_plot.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;
using test::split_fields;
using test::split_lines;
using test::xml_element;

// A linear map from data values to picture coordinates, read off two tick marks.
struct axis_map {
    double scale = 0;
    double offset = 0;
    double operator()(double value) const { return offset + scale * value; }
};

// Tick marks (lines of class mark_class) and their labels (texts of class label_class),
// in the same order; `coordinate` is the attribute of the mark that carries the position.
axis_map read_axis(const xml_element& svg, const std::string& mark_class, const std::string& label_class,
                   const std::string& coordinate) {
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
    if (ticks.size() < 2) return {};
    const auto& [v1, p1] = ticks.front();
    const auto& [v2, p2] = ticks.back();
    axis_map map;
    map.scale = (p2 - p1) / (v2 - v1);
    map.offset = p1 - map.scale * v1;
    for (const auto& [v, p] : ticks) EXPECT_NEAR(map(v), p, 0.11) << mark_class << " tick " << v;
    return map;
}

std::vector<std::pair<double, double>> curve_points(const xml_element& svg, const std::string& cls) {
    std::vector<const xml_element*> polylines;
    svg.find_all("polyline", polylines);
    std::vector<std::pair<double, double>> points;
    for (const xml_element* line : polylines) {
        if (line->attribute("class") != cls) continue;
        for (const std::string& point : split_fields(line->attribute("points"), ' ')) {
            const auto xy = split_fields(point, ',');
            points.emplace_back(std::stod(xy.at(0)), std::stod(xy.at(1)));
        }
    }
    return points;
}

struct band_box {
    double left, right;
    std::string label;
};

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

// Everything the picture claims, checked against the numbers it was drawn from.
void expect_plot_shows(const std::string& svg_text, const std::string& title, const std::vector<std::int32_t>& io,
                       const std::vector<std::int32_t>& oi, const std::vector<plot_band>& bands) {
    const test::xml_document doc = test::parse_xml(svg_text);
    ASSERT_EQ(doc.error, "");
    ASSERT_TRUE(doc.root);
    const xml_element& svg = *doc.root;
    EXPECT_EQ(svg.name, "svg");
    EXPECT_EQ(svg.attribute("xmlns"), "http://www.w3.org/2000/svg");
    std::vector<const xml_element*> texts;
    svg.find_all("text", texts);
    bool titled = false;
    for (const xml_element* text : texts) titled = titled || (text->attribute("class") == "plot-title" && text->text == title);
    EXPECT_TRUE(titled) << title;

    const axis_map x = read_axis(svg, "x-tick-mark", "x-tick", "x1");
    const axis_map y = read_axis(svg, "y-tick-mark", "y-tick", "y1");
    for (const auto& [cls, scores] : {std::pair{"io-curve", &io}, std::pair{"oi-curve", &oi}}) {
        const auto points = curve_points(svg, cls);
        ASSERT_EQ(points.size(), scores->size() - 1) << cls;
        for (std::size_t p = 1; p < scores->size(); ++p) {
            EXPECT_NEAR(points[p - 1].first, x(static_cast<double>(p)), 0.2) << cls << " residue " << p;
            EXPECT_NEAR(points[p - 1].second, y((*scores)[p]), 0.2) << cls << " residue " << p;
        }
    }
    const auto drawn = bands_of(svg);
    ASSERT_EQ(drawn.size(), bands.size());
    for (std::size_t k = 0; k < bands.size(); ++k) {
        EXPECT_NEAR(drawn[k].left, x(bands[k].from - 0.5), 0.2) << k;
        EXPECT_NEAR(drawn[k].right, x(bands[k].to + 0.5), 0.2) << k;
        EXPECT_EQ(drawn[k].label, bands[k].label);
    }
    std::vector<const xml_element*> lines;
    svg.find_all("line", lines);
    int thresholds = 0;
    for (const xml_element* line : lines) {
        if (line->attribute("class") != "threshold") continue;
        ++thresholds;
        EXPECT_NEAR(std::stod(line->attribute("y1")), y(500), 0.2);
        EXPECT_EQ(line->attribute("y1"), line->attribute("y2"));
    }
    EXPECT_EQ(thresholds, 1);
}

TEST(PlotSvg, CurvesBandsAndThresholdWhereTheNumbersSay) {
    plot_data data;
    data.title = "sp|X|<odd> & \"quoted\"";
    data.io_score = {0};
    data.oi_score = {0};
    for (int p = 1; p <= 120; ++p) {
        data.io_score.push_back(p <= 8 || p > 112 ? 0 : static_cast<std::int32_t>(900 * std::sin(p / 9.0)));
        data.oi_score.push_back(p <= 8 || p > 112 ? 0 : -300 + 7 * p);
    }
    data.bands = {{10, 30, "i-o"}, {31, 52, "o-i"}, {100, 120, "i-o"}};
    expect_plot_shows(render_score_plot(data), data.title, data.io_score, data.oi_score, data.bands);
}

TEST(PlotSvg, TinyAndFlatSequencesStillHaveAxes) {
    for (int n : {2, 17}) {
        plot_data data{"tiny", std::vector<std::int32_t>(n + 1, 0), std::vector<std::int32_t>(n + 1, 0), {}};
        expect_plot_shows(render_score_plot(data), "tiny", data.io_score, data.oi_score, {});
    }
    // One residue: a single point in the middle, still a well-formed picture.
    const plot_data one{"one", {0, 7}, {0, -7}, {{1, 1, "i-o"}}};
    const test::xml_document doc = test::parse_xml(render_score_plot(one));
    EXPECT_EQ(doc.error, "");
    ASSERT_EQ(curve_points(*doc.root, "io-curve").size(), 1u);
    EXPECT_NEAR(curve_points(*doc.root, "io-curve")[0].first, 525, 0.05);
}

// A plot is 890 pixels wide: up to two residues per pixel every residue is drawn; beyond,
// each pixel keeps its lowest and highest score, so the file stays small and the curve
// keeps every spike.
TEST(PlotSvg, LongSequencesAreThinnedToTwoPointsPerPixel) {
    for (const std::int32_t n : {1780, 1781, 10'000'000}) {
        SCOPED_TRACE(n);
        plot_data data{"long", {0}, {0}, {}};
        for (std::int32_t p = 1; p <= n; ++p) {
            data.io_score.push_back(static_cast<std::int32_t>(300 * std::sin(p / 50.0)));
            data.oi_score.push_back(p % 7 - 3);
        }
        data.io_score[static_cast<std::size_t>(n * 7 / 9)] = 5000;  // one residue wide
        data.oi_score[static_cast<std::size_t>(n / 3)] = -4000;
        const std::string svg = render_score_plot(data);
        EXPECT_LT(svg.size(), 100'000u);
        const test::xml_document doc = test::parse_xml(svg);
        ASSERT_EQ(doc.error, "");
        const axis_map y = read_axis(*doc.root, "y-tick-mark", "y-tick", "y1");
        for (const auto& [cls, highest, lowest] : {std::tuple{"io-curve", 5000, -300}, std::tuple{"oi-curve", 3, -4000}}) {
            const auto points = curve_points(*doc.root, cls);
            if (n == 1780) {
                EXPECT_EQ(points.size(), 1780u) << cls;
            }
            EXPECT_LE(points.size(), 1780u) << cls;
            double top = 1e9, bottom = -1e9;
            for (std::size_t k = 0; k < points.size(); ++k) {
                if (k > 0) {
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

TEST(PlotSvg, ScannerPlotsShowThePreferredModel) {
    const quilon::test::temp_dir dir;
    const test::tool_output r = test::run_scan({"--plots", dir.path.string(), test::proteins_fasta()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = quilon::test::read_file(dir.path / "sp_P08100_OPSD_HUMAN.svg");
    std::vector<plot_band> bands;
    for (const std::string& line : split_lines(r.out)) {
        const auto f = split_fields(line, '\t');
        if (f[0] == "sp|P08100|OPSD_HUMAN") bands.push_back({std::stoi(f[3]), std::stoi(f[4]), f[7]});
    }
    ASSERT_EQ(bands.size(), 6u);
    const test::xml_document doc = test::parse_xml(svg);
    ASSERT_EQ(doc.error, "");
    const auto drawn = bands_of(*doc.root);
    ASSERT_EQ(drawn.size(), bands.size());
    const axis_map x = read_axis(*doc.root, "x-tick-mark", "x-tick", "x1");
    for (std::size_t k = 0; k < bands.size(); ++k) {
        EXPECT_NEAR(drawn[k].left, x(bands[k].from - 0.5), 0.2);
        EXPECT_EQ(drawn[k].label, bands[k].label);
    }
    EXPECT_EQ(curve_points(*doc.root, "io-curve").size(), 348u);
}

// ---- quilon-plot -----------------------------------------------------------------------

struct program_plot {
    std::string plot_file;
    std::string report;
};

// Runs the program on one fixture protein with a plot file.
program_plot run_program_with_plot(const fs::path& dir, const std::string& name) {
    const std::vector<std::string> fasta = split_lines(quilon::test::read_file(test::proteins_fasta()));
    std::string one;
    for (std::size_t k = 0; k < fasta.size(); ++k) {
        if (fasta[k].find("|" + name + " ") == std::string::npos) continue;
        one = fasta[k] + "\n";
        for (std::size_t s = k + 1; s < fasta.size() && fasta[s][0] != '>'; ++s) one += fasta[s] + "\n";
    }
    quilon::test::write_file(dir / "x.fasta", one);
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
    for (k += 3; k < lines.size() && !lines[k].empty(); ++k) {
        int number, from, to, length, score;
        char orientation[4] = {};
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
    expect_plot_shows(plot.out, "x.fasta", data.io_score, data.oi_score, bands);

    const std::string svg_path = (dir.path / "p.svg").string();
    const test::tool_output titled = test::run_tool(plot_main, "quilon-plot",
                                                    {"-m", test::matrix_fixture(), "--title", "AQP1 & co", "-o",
                                                     svg_path, "-"}, quilon::test::read_file(run.plot_file));
    EXPECT_EQ(titled.status, 0) << titled.err;
    expect_plot_shows(quilon::test::read_file(svg_path), "AQP1 & co", data.io_score, data.oi_score, bands);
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
    text.replace(text.find(',', line) + 1, 10, "     99999");
    data.io_score[1] = 99999;
    const test::tool_output changed =
        test::run_tool(plot_main, "quilon-plot", {"--matrix", test::matrix_fixture(), "-"}, text);
    EXPECT_EQ(changed.status, 0);
    EXPECT_EQ(changed.err, "quilon-plot: the scores of the plot file do not come from " + test::matrix_fixture() +
                               "; the plot shows no helices\n");
    expect_plot_shows(changed.out, "x.fasta", data.io_score, data.oi_score, {});

    const std::string broken = (dir.path / "broken.tab").string();
    quilon::test::write_file(broken, "nothing\n");
    const test::tool_output unusable = test::run_tool(plot_main, "quilon-plot", {"--matrix", broken, run.plot_file});
    EXPECT_EQ(unusable.status, 0);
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
        const test::tool_output r = test::run_tool(plot_main, "quilon-plot", {}, text);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("quilon-plot: -: " + message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const test::tool_output two = test::run_tool(plot_main, "quilon-plot", {"a", "b"});
    EXPECT_EQ(two.status, 2);
}

TEST(PlotFileNames, DerivedSafelyFromTheId) {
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
