// How quilon-scan --plots writes its files: under a temporary name, renamed into place
// when complete; never through a symbolic link; nothing left behind by a failed write;
// repeated ids named in one pass.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tools/tool_test_support.h"
#include "common/prediction_pool.h"
#include "common/unique_names.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;

const std::string insulin_plot = "sp_P01308_INS_HUMAN.svg";

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScanPlotFiles, ALinkAtThePlotsNameIsReplacedNotFollowed) {
    const quilon::test::temp_dir dir;
    const fs::path plots = dir.path / "plots";
    fs::create_directory(plots);
    quilon::test::write_file(dir.path / "target.txt", "keep me");
    fs::create_symlink("../target.txt", plots / insulin_plot);
    const test::tool_output r = test::run_scan({"--plots", plots.string(), test::proteins_fasta()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(quilon::test::read_file(dir.path / "target.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(plots / insulin_plot));
    EXPECT_EQ(quilon::test::read_file(plots / insulin_plot).rfind("<?xml", 0), 0u);
    for (const std::string& name : names_in(plots)) EXPECT_NE(name.front(), '.') << "a temporary file was left";
}

// An input or output named as a plot would be keeps its content; the plot takes the next name.
TEST(ScanPlotFiles, APlotNeverReplacesAFileTheRunReadsOrWrites) {
    const quilon::test::temp_dir dir;
    const fs::path plots = dir.path / "plots";
    fs::create_directory(plots);
    const std::string input = quilon::test::read_file(test::proteins_fasta());
    quilon::test::write_file(plots / insulin_plot, input);
    const fs::path output = plots / "sp_P01308_INS_HUMAN-2.svg";
    const test::tool_output r =
        test::run_scan({"--plots", plots.string(), "-o", output.string(), (plots / insulin_plot).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(quilon::test::read_file(plots / insulin_plot), input);
    EXPECT_EQ(quilon::test::read_file(output).rfind("<?xml", 0), std::string::npos);
    EXPECT_EQ(quilon::test::read_file(plots / "sp_P01308_INS_HUMAN-3.svg").rfind("<?xml", 0), 0u);
}

TEST(ScanPlotFiles, ALinkAtTheTemporaryNameIsNotFollowed) {
    const quilon::test::temp_dir dir;
    const fs::path plots = dir.path / "plots";
    fs::create_directory(plots);
    quilon::test::write_file(dir.path / "target.txt", "keep me");
    const std::string temporary = "." + insulin_plot + "." + std::to_string(::getpid()) + ".part";
    fs::create_symlink("../target.txt", plots / temporary);
    const test::tool_output r = test::run_scan({"--plots", plots.string(), test::proteins_fasta()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quilon-scan: cannot create " + (plots / temporary).string() + ": File exists\n");
    EXPECT_EQ(quilon::test::read_file(dir.path / "target.txt"), "keep me");
    EXPECT_FALSE(fs::exists(plots / insulin_plot));
}

// A full disk, made by a limit on the size of files the process may write.
TEST(ScanPlotFiles, FailedWritesLeaveNothingBehind) {
    const quilon::test::temp_dir dir;
    fs::create_directory(dir.path / "plots");
    const quilon::test::run_result r = quilon::test::run_binary(
        {"/bin/sh",
         {"-c", "trap '' XFSZ; ulimit -f 2; \"$SCAN\" --method matrix --matrix \"$MATRIX\" --plots plots \"$INPUT\" >/dev/null"},
         dir.path,
         "",
         {"SCAN=" QUILON_SCAN_BINARY, "MATRIX=" + test::matrix_fixture(), "INPUT=" + test::proteins_fasta()},
         "",
         false});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = test::split_lines(r.err);
    EXPECT_EQ(lines.size(), 10u);  // one per protein
    for (const std::string& line : lines)
        EXPECT_TRUE(line.starts_with("quilon-scan: cannot write plots/") && line.ends_with(".svg: File too large"))
            << line;
    EXPECT_TRUE(fs::is_empty(dir.path / "plots"));
}

TEST(UniqueNames, RepeatsGetTheFirstFreeNumberInOnePass) {
    unique_names names;
    EXPECT_EQ(unique_name(names, "A-3", ".svg"), "A-3.svg");
    EXPECT_EQ(unique_name(names, "A", ".svg"), "A.svg");
    EXPECT_EQ(unique_name(names, "A", ".svg"), "A-2.svg");
    EXPECT_EQ(unique_name(names, "A", ".svg"), "A-4.svg");
    EXPECT_EQ(unique_name(names, "A-2", ".svg"), "A-2-2.svg");
    EXPECT_EQ(unique_name(names, "B", ""), "B");
    EXPECT_EQ(unique_name(names, "B", ""), "B-2");
    // 40,000 entries of one id (a proteome of isoforms named alike).
    unique_names many;
    for (int k = 1; k <= 40000; ++k)
        ASSERT_EQ(unique_name(many, "P1", ".svg"), k == 1 ? "P1.svg" : "P1-" + std::to_string(k) + ".svg");
    EXPECT_EQ(many.used.size(), 40000u);
}

// The longest entry the scanner predicts gives a plot of the size of a protein's.
TEST(ScanPlotFiles, TheLongestEntryGivesASmallPlot) {
    const quilon::test::temp_dir dir;
    const std::string letters = "ACDEFGHIKLMNPQRSTVWYLLLIIVVFF";
    std::string fasta = ">long\n";
    for (std::size_t k = 0; k < 1'000'000; ++k) {
        fasta += letters[(k * 7919 + k / 13) % letters.size()];
        if (k % 60 == 59) fasta += '\n';
    }
    quilon::test::write_file(dir.path / "long.fa", fasta + "\n");
    const test::tool_output r =
        test::run_scan({"--plots", (dir.path / "plots").string(), (dir.path / "long.fa").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = quilon::test::read_file(dir.path / "plots" / "long.svg");
    EXPECT_LT(svg.size(), 100'000u);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
}

// Plots are drawn under temporary names while they wait for their turn to be named: 40,000
// entries of one id in flight take 40,000 names, each found in one step.
TEST(ScanPlotFiles, TemporaryNamesOfOneIdAreFoundInOnePass) {
    prediction_context context;
    context.plots_dir = "plots";
    prediction_pool pool;
    pool.context = &context;
    const std::string stem = "plots/.P1.svg." + std::to_string(::getpid());
    std::vector<std::string> names;
    for (int k = 1; k <= 40000; ++k) names.push_back(claim_temporary_plot(pool, "P1"));
    EXPECT_EQ(names[0], stem + ".part");
    EXPECT_EQ(names[1], stem + "-2.part");
    EXPECT_EQ(names.back(), stem + "-40000.part");
    release_temporary_plot(pool, names[0]);
    release_temporary_plot(pool, names[1]);
    EXPECT_EQ(claim_temporary_plot(pool, "P1"), stem + ".part");
    EXPECT_EQ(claim_temporary_plot(pool, "P1"), stem + "-40001.part");
}

}  // namespace
}  // namespace quilon::tools
