// quilon-eval --method learned: the figures of the learned model's helices and signal
// peptides, per file and over held-out folds with their own models.
#include <gtest/gtest.h>

#include <filesystem>

#include "eval/eval_run.h"
#include "eval/learned_evaluation.h"
#include "learned/topology_decoder.h"
#include "tools/tool_test_support.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;

std::string tiny_model() { return test::fixture_path("learned/tiny_separable_model.txt"); }
// Their order is that of the command line, and the expected text below is put together in the same
// order.
const std::vector<std::string> topology_files = {test::fixture_path("signal/proteins.3line"),
                                                 test::fixture_path("topology/real_records.3line")};

// Takes the options by value so that it can append the topology files after them. A test that
// needs its own input file calls run_tool directly.
test::tool_output run_eval(std::vector<std::string> args) {
    args.insert(args.end(), topology_files.begin(), topology_files.end());
    return test::run_tool(eval_main, "quilon-eval", args);
}

// Builds the whole expected output from the library's own steps (load, predict, score, sum,
// format) and compares it as one string, so a changed order of the sections fails as well as a
// changed figure.
TEST(LearnedEval, FiguresAreThoseOfTheModelsPredictions) {
    const learned_model_load model = load_learned_model(tiny_model());
    ASSERT_EQ(model.error, "");
    std::string expected;
    std::vector<evaluation_totals> totals;
    std::vector<signal_totals> calls;
    for (const std::string& path : topology_files) {
        const topology_file file = read_topology_file(path);
        ASSERT_EQ(file.error, "");
        signal_totals file_calls;
        std::vector<record_outcome> outcomes;
        for (const topology_record& record : file.records) {
            const decoded_topology topology = predict_learned(model.model, record.residues, false).topology;
            const bool barrel = record.kind == record_kind::beta_membrane;
            // A beta-barrel record is scored with no helices instead of being left out, so there
            // is still one outcome for each record. Its signal peptide is not counted at all.
            outcomes.push_back(score_record(record, barrel ? std::vector<predicted_helix>{} : learned_helices(topology)));
            if (!barrel) add_signal_length(file_calls, record, topology.signal_peptide_end);
        }
        totals.push_back(sum_outcomes(outcomes));
        calls.push_back(file_calls);
        expected += totals_text(fs::path(path).filename().string(), totals.back()) + signal_totals_text(file_calls);
    }
    // The figures over all files come from the summed totals, not from an average of the figures
    // per file.
    expected += totals_text("all files", sum_totals(totals)) + signal_totals_text(sum_signal_totals(calls));
    // The number of threads must change neither the figures nor their order.
    for (const char* threads : {"1", "3"}) {
        const test::tool_output r = run_eval({"--method", "learned", "--model", tiny_model(), "--threads", threads});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
    }
}

// Both folds get a copy of the same model, so cross-validation must reach the figures of a plain
// run; a record that is lost or counted twice would show as a difference.
TEST(LearnedEval, CrossValidationScoresEachFileWithItsFoldModel) {
    const quilon::test::temp_dir dir;
    for (const char* fold : {"fold0", "fold1"}) {
        fs::create_directories(dir.path / fold);
        // The copies take the default file name because the command line names only the directory
        // above the folds.
        fs::copy_file(tiny_model(), dir.path / fold / default_learned_model_file);
    }
    const std::string plain_tsv = (dir.path / "plain.tsv").string();
    const std::string cv_tsv = (dir.path / "cv.tsv").string();
    const test::tool_output plain = run_eval({"--method", "learned", "--model", tiny_model(), "--tsv", plain_tsv});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const test::tool_output cv =
        run_eval({"--method", "learned", "--cv", "--model-dir", dir.path.string(), "--tsv", cv_tsv});
    ASSERT_EQ(cv.status, 0) << cv.err;
    // With the same model in every fold the pooled folds are all the files together.
    const auto last_row_values = [](const std::string& tsv) {
        // Takes the last row from its first tab on, which leaves out the first column and keeps
        // only the values to compare. Both tables must end with the row over all records, and that
        // row must hold a tab, or substr throws.
        const std::vector<std::string> lines = test::split_lines(quilon::test::read_file(tsv));
        return lines.back().substr(lines.back().find('\t'));
    };
    EXPECT_EQ(last_row_values(cv_tsv), last_row_values(plain_tsv));
    EXPECT_NE(cv.out.find("held out proteins.3line\n"), std::string::npos);
    EXPECT_NE(cv.out.find("mean of the folds: Qok "), std::string::npos);
    // If the heading is missing, find gives npos and substr throws, which fails the test here and
    // not at the comparison.
    const std::string pooled = cv.out.substr(cv.out.find("all held-out folds pooled\n"));
    // "all files\n" has 10 characters, so + 9 lands on its line end, and the left side also starts
    // at the line end of its heading. The two headings thus drop out and the rest must agree up to
    // the end of the output.
    EXPECT_EQ(pooled.substr(pooled.find('\n')), plain.out.substr(plain.out.find("all files\n") + 9));

    // Only the second fold loses its model. The first could still be scored, so the empty standard
    // output shows that all fold models are looked for first.
    fs::remove(dir.path / "fold1" / default_learned_model_file);
    const test::tool_output missing = run_eval({"--method", "learned", "--cv", "--model-dir", dir.path.string()});
    EXPECT_EQ(missing.status, 2);  // refused before any fold is scored
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "quilon-eval: fold model '" + (dir.path / "fold1" / default_learned_model_file).string() + "' not found\n");
}

TEST(LearnedEval, BetaBarrelsAreLeftOutOfTheSignalPeptides) {
    const quilon::test::temp_dir dir;
    // Both records have 60 residues, and the label lines add up to the same: 20 + 40, and 20 + 4 +
    // 10 + 4 + 10 + 12.
    const std::string residues(60, 'A');
    const std::string path = (dir.path / "two.3line").string();
    quilon::test::write_file(path, ">secreted|EUKARYA|SP|0\n" + residues + "\n" + std::string(20, 'S') + std::string(40, '2') +
                               "\n>1abc_A|P00000|BARREL_ECOLI\n" + residues + "\n" + std::string(20, 'S') + "2222" +
                               std::string(10, 'B') + "1111" + std::string(10, 'B') + std::string(12, '2') + "\n");
    const test::tool_output r =
        test::run_tool(eval_main, "quilon-eval", {"--method", "learned", "--model", tiny_model(), path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("beta-barrel records skipped 1;"), std::string::npos) << r.out;
    // The barrel record carries 20 S labels as well, so counting it would make this 2.
    EXPECT_NE(r.out.find("  signal peptides 1: "), std::string::npos) << r.out;
}

// Each row is a command line that must be refused with status 2, the exact message and the hint to
// --help. The topology files are appended to each, so the options alone are at fault.
TEST(LearnedEval, CommandLineMistakes) {
    struct mistake {
        std::vector<std::string> args;
        std::string error;
    };
    const mistake table[] = {
        {{"--method", "hmm"}, "unknown method 'hmm' (use matrix or learned)"},
        {{"--method", "learned", "--cv"}, "--method learned --cv needs --model-dir DIR"},
        {{"--method", "learned", "--cv", "--model-dir", "d", "--model", "m"},
         "--method learned --cv takes the fold models from --model-dir, not --model"},
        {{"--method", "learned", "--model-dir", "d"}, "--model-dir needs --cv"},
        {{"--method", "learned", "--predictions", "p"}, "--method learned predicts; --predictions scores given helices"},
        {{"--method", "learned", "--signal-peptides"},
         "--signal-peptides and --signal-model are for the matrix method (the learned model finds signal peptides "
         "itself)"},
        {{"--method", "learned", "--cv", "--model-dir", "d", "--curve"}, "--curve and --matrix-dir are for the matrix method"},
        {{"--method", "learned", "--cv", "--model-dir", "d", "--records", "r"}, "--records is not for --cv"},
        {{"--matrix", "m", "--model", "m"}, "--model and --model-dir need --method learned"},
    };
    for (const mistake& m : table) {
        const test::tool_output r = run_eval(m.args);
        EXPECT_EQ(r.status, 2) << m.error;
        EXPECT_EQ(r.err, "quilon-eval: " + m.error + "\nTry 'quilon-eval --help' for more information.\n");
    }
    const test::tool_output missing = run_eval({"--method", "learned", "--model", "/no/such/model.txt"});
    EXPECT_EQ(missing.status, 2);  // as a missing matrix file, and as in quilon-scan
    // A missing model file gives the same status as a mistake in the options, but without the hint
    // to --help.
    EXPECT_EQ(missing.err, "quilon-eval: model file '/no/such/model.txt' not found\n");
}

}  // namespace
}  // namespace quilon::tools
