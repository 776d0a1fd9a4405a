// The evaluator's figures against the quilon program itself: each record of a few real
// proteins is predicted by the binary with the default matrix, the preferred model's
// helices are read from section 3 of its report and scored; the result must be what
// the evaluator finds with its in-process prediction.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/topology_scoring.h"
#include "matrix/matrix_set.h"
#include "support/run_binary.h"

namespace quilon::tools {
namespace {

// The helices of the first model listed after the verdict line of section 3.
std::vector<predicted_helix> report_model(const std::string& report) {
    std::istringstream in(report.substr(report.find("3.) Suggested models")));
    std::string line;
    while (std::getline(in, line) && line.find("prefered model") == std::string::npos) {
    }
    std::vector<predicted_helix> helices;
    if (!in) return helices;
    std::getline(in, line);  // count and total
    std::getline(in, line);  // heading
    while (std::getline(in, line) && !line.empty()) {
        const std::int32_t from = std::stoi(line.substr(3, 4));
        const std::int32_t to = std::stoi(line.substr(8, 4));
        helices.push_back({from, to, line.substr(26, 3) == "i-o"});
    }
    return helices;
}

TEST(EvalBinary, FiguresEqualThoseFromTheProgramsReports) {
    const std::string matrix = QUILON_SOURCE_DIR "/data/matrix.tab";
    ASSERT_TRUE(std::filesystem::exists(matrix));
    const topology_file file = read_topology_file(QUILON_FIXTURES "/topology/real_records.3line");
    ASSERT_EQ(file.error, "");
    console con;
    open_console(con);
    matrix_set matrices;
    ASSERT_TRUE(load_matrix_set(con, matrix, matrices));
    const std::vector<record_outcome> in_process = evaluate_records(matrices, file.records, 17, 35, 2);
    std::vector<record_outcome> from_binary;
    test::temp_dir dir;
    // Option values end at the first "-", so the matrix goes in by a name without one.
    std::filesystem::copy_file(matrix, dir.path / "matrix.tab");
    for (const auto& record : file.records) {
        SCOPED_TRACE(record.header);
        test::write_file(dir.path / "seq.fasta", ">" + record.header + "\n" + record.residues + "\n");
        const test::run_result run = test::run_binary(
            {QUILON_BINARY, {"-def", "-in=seq.fasta", "-par=matrix.tab", "-out=report.txt"}, dir.path, "", {}, "", false});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::vector<predicted_helix> helices =
            split_shared_ends(report_model(test::read_file(dir.path / "report.txt")));
        from_binary.push_back(score_record(record, helices));
    }
    ASSERT_EQ(from_binary.size(), in_process.size());
    for (std::size_t k = 0; k < in_process.size(); ++k) {
        SCOPED_TRACE(file.records[k].header);
        EXPECT_EQ(from_binary[k].predicted, in_process[k].predicted);
        EXPECT_EQ(from_binary[k].matched, in_process[k].matched);
        EXPECT_EQ(from_binary[k].false_helices, in_process[k].false_helices);
        EXPECT_EQ(from_binary[k].ignored, in_process[k].ignored);
        EXPECT_EQ(from_binary[k].qok, in_process[k].qok);
        EXPECT_EQ(from_binary[k].topology_ok, in_process[k].topology_ok);
    }
    const evaluation_totals totals = sum_outcomes(in_process);
    EXPECT_EQ(totals.membrane, 4);
    EXPECT_GT(totals.matched, 0);  // the default matrix finds membrane helices at all
}

// Where the core's reader would stop the program (a matrix "file" without end), the tool
// reports the file and goes on to its own exit; the cut file is a row of the bad-input table.
TEST(EvalBinary, AMatrixBeyondTheReadersBoundIsUnreadableNotFatal) {
    const quilon::test::temp_dir dir;
    quilon::test::write_file(dir.path / "one.3line", ">p\nMKV\n111\n");
    const quilon::test::run_result result = quilon::test::run_binary(
        {QUILON_EVAL_BINARY, {"--matrix=/dev/zero", "one.3line"}, dir.path, "", {}, "quilon-eval", false});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quilon-eval: cannot read the matrix file '/dev/zero': File too large\n");
}

// Helices given with --predictions are scored in the order of their residues, whatever the
// order of their lines: 4..20 matches the labelled 4..22 also after 30..35.
TEST(EvalBinary, GivenHelicesAreScoredInResidueOrder) {
    const test::temp_dir dir;
    test::write_file(dir.path / "t.3line",
                     ">t1\nMKV" + std::string(50, 'L') + "\n111" + std::string(19, 'H') + std::string(31, '2') + "\n");
    test::write_file(dir.path / "ordered.txt", "t1\t4\t20\ti-o\nt1\t30\t35\ti-o\n");
    test::write_file(dir.path / "unordered.txt", "t1\t30\t35\ti-o\n\nt1\t4\t20\ti-o\n");
    std::string figures[2];
    std::string records[2];
    for (int k = 0; k < 2; ++k) {
        const std::string given = k == 0 ? "ordered.txt" : "unordered.txt";
        SCOPED_TRACE(given);
        const test::run_result run =
            test::run_binary({QUILON_EVAL_BINARY, {"--predictions=" + given, "--records=" + given + ".tsv", "t.3line"},
                              dir.path, "", {}, "quilon-eval", false});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        figures[k] = run.out;
        records[k] = test::read_file(dir.path / (given + ".tsv"));
    }
    EXPECT_NE(figures[1].find("recall 1.000 (1 of 1 observed), precision 0.500 (of 2 predicted)"), std::string::npos)
        << figures[1];
    EXPECT_EQ(figures[1], figures[0]);
    EXPECT_EQ(records[1], records[0]);
}

// The core's line for each section it cannot use goes to standard error, as the other tools
// send it, and never into the figures on standard output.
TEST(EvalBinary, MatrixSectionErrorsGoToStandardError) {
    const test::temp_dir dir;
    test::write_file(dir.path / "t.3line", ">t1\nMKV\n12U\n");
    test::write_file(dir.path / "other.txt", test::read_file(QUILON_SOURCE_DIR "/data/topology_model.txt"));
    const test::run_result run = test::run_binary(
        {QUILON_EVAL_BINARY, {"--matrix=other.txt", "t.3line"}, dir.path, "", {}, "quilon-eval", false});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("error in aa_freq\n", 0), 0u) << run.err;
}

}  // namespace
}  // namespace quilon::tools
