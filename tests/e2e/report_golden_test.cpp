// Whole outputs of the program for real proteins and for the edge cases of the sequence,
// compared byte for byte with the committed files of tests/fixtures/golden.
//
// Every case runs the binary twice in a fresh directory with the fixture matrix: once for
// the text report (with the auxiliary table and the plot file where the case keeps them)
// and once with -html. The expected files were written by the program and then checked
// line by line against the report layout; tests/fixtures/golden/README.md names the
// source record of every input.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace quilon::test {
namespace {

namespace fs = std::filesystem;

const fs::path golden_dir = fs::path(QUILON_FIXTURES) / "golden";
const fs::path fixture_matrix = fs::path(QUILON_FIXTURES) / "matrix" / "fixture.tab";

constexpr const char* sequence_error = "\aerror in the sequence\n";

struct golden_case {
    const char* input;        // sequence file in tests/fixtures/golden, passed with -in=
    const char* stem;         // expected files: <stem>.report.txt, .report.html, .aux.csv, .plot.csv
    bool side_files;          // whether the case keeps an auxiliary table and a plot file
    const char* console;      // everything the run writes to standard output
};

// One helix, in a UniProt-like entry; the outside-to-inside orientation wins by 169.
const golden_case kcne2_case = {"kcne2_human.swiss", "kcne2_human", true, ""};

const golden_case golden_cases[] = {
    // Six helices of each orientation; the N-terminus-inside model has six, the other five.
    {"pgpb_ecoli.fasta", "pgpb_ecoli", true, ""},
    kcne2_case,
    // One significant helix and a pair of insignificant ones; inside wins by 47 only.
    {"lhb_rhort.fasta", "lhb_rhort", true, ""},
    // Equal totals of the two one-helix models: the N-terminus-outside model is preferred.
    {"psbw_spiol.fasta", "psbw_spiol", true, ""},
    // 507 against 495: only the N-terminus-inside model has a helix, the other is empty.
    {"atpk_yeast.fasta", "atpk_yeast", true, ""},
    // A globular protein: five insignificant candidates, a lone one marked ++, no model.
    {"p52759_globular.fasta", "p52759_globular", true, ""},
    // Sixteen residues in the plain layout are too short for any helix.
    {"short16.txt", "short16", true, ""},
    // A header without residues is rejected; the report is written for an empty sequence.
    {"empty.fasta", "empty", true, sequence_error},
    // 6000 residues are rejected but stay as read (the first three in lower case); both
    // candidate lists stop at 75 helices. 5999 residues load and are upper-cased.
    {"long6000.fasta", "long6000", false, sequence_error},
    {"long5999.fasta", "long5999", false, ""},
};

void PrintTo(const golden_case& c, std::ostream* os) { *os << c.input; }

class ReportGolden : public ::testing::TestWithParam<golden_case> {};

struct golden_run {
    temp_dir dir;
    explicit golden_run(const golden_case& c) {
        fs::copy_file(golden_dir / c.input, dir.path / c.input);
        fs::copy_file(fixture_matrix, dir.path / "matrix.tab");
    }
    run_result run(std::vector<std::string> args) {
        return run_binary({QUILON_BINARY, std::move(args), dir.path, "", {}, "quilon"});
    }
};

std::string expected(const golden_case& c, const std::string& suffix) {
    const fs::path path = golden_dir / (std::string(c.stem) + suffix);
    EXPECT_TRUE(fs::exists(path)) << path;
    return read_file(path);
}

TEST_P(ReportGolden, TextReportAndSideFiles) {
    const golden_case& c = GetParam();
    golden_run g(c);
    std::vector<std::string> args = {"-def", std::string("-in=") + c.input, "-par=matrix.tab", "-out=report.txt"};
    if (c.side_files) {
        args.push_back("-out2=aux.csv");
        args.push_back("-out3=plot.csv");
    }
    const run_result r = g.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.console);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(g.dir.path / "report.txt"), expected(c, ".report.txt"));
    if (c.side_files) {
        EXPECT_EQ(read_file(g.dir.path / "aux.csv"), expected(c, ".aux.csv"));
        EXPECT_EQ(read_file(g.dir.path / "plot.csv"), expected(c, ".plot.csv"));
    }
}

TEST_P(ReportGolden, HtmlReport) {
    const golden_case& c = GetParam();
    golden_run g(c);
    const run_result r = g.run({"-def", "-html", std::string("-in=") + c.input, "-par=matrix.tab", "-out=report.html"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.console);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(g.dir.path / "report.html"), expected(c, ".report.html"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportGolden, ::testing::ValuesIn(golden_cases),
                         [](const ::testing::TestParamInfo<golden_case>& info) { return std::string(info.param.stem); });

// A plain interactive run: every setting is answered on the console, both side files are
// named, and the files written are those of the unattended run with the same settings.
TEST(ReportGoldenInteractive, WholeDialogueAndFiles) {
    const golden_case& c = kcne2_case;
    golden_run g(c);
    const std::string answers = std::string(c.input) + "\naux.csv\n17\n35\nplot.csv\nreport.txt\n";
    const run_result r = run_binary({QUILON_BINARY, {}, g.dir.path, answers, {}, "quilon"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Prediction of transmembrane helices by the matrix method\n"
              "different probabilities for inside-to-outside and outside-\n"
              "to-inside helices are calculated\n"
              "\n"
              "\n"
              "Name of Sequence (in arbitrary format) : "
              "please wait a while ....\n"
              "filename for auxiliary table output (<RETURN> if none) : "
              "minimal length of transmembrane sequence : "
              "maximal length of transmembrane sequence : "
              "filename for prediction graphics values (<RETURN> if none) : "
              "file for predicion output :");
    EXPECT_EQ(read_file(g.dir.path / "aux.csv"), expected(c, ".aux.csv"));
    EXPECT_EQ(read_file(g.dir.path / "plot.csv"), expected(c, ".plot.csv"));
    EXPECT_EQ(read_file(g.dir.path / "report.txt"), expected(c, ".report.txt"));
}

}  // namespace
}  // namespace quilon::test
