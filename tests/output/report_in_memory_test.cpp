// The report held in memory, as a front end takes it through the public header, equals
// the report file the program writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "quilon.h"

namespace quilon::test {
namespace {

std::string fixture_text(const std::string& relative) {
    std::ifstream file(std::string(QUILON_FIXTURES) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The residues of a one-entry FASTA file, upper-cased as the program loads them.
std::string fasta_residues(const std::string& text) {
    std::string residues;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(">")) continue;
        for (char c : line)
            if (is_residue_char(c)) residues += upcase_char(c);
    }
    return residues;
}

class ReportInMemory : public testing::TestWithParam<std::string> {};

TEST_P(ReportInMemory, EqualsTheProgramsReportFile) {
    const std::string stem = GetParam();
    matrix_set matrices;
    ASSERT_TRUE(load_matrix_file(std::string(QUILON_FIXTURES) + "/matrix/fixture.tab", 2, matrices));
    const std::string residues = fasta_residues(fixture_text("golden/" + stem + ".fasta"));
    const sequence_prediction prediction = predict_sequence(matrices, residues, default_min_len, default_max_len);
    const std::string file_name = stem + ".fasta";
    for (const bool html : {false, true}) {
        const std::string report =
            prediction_report({html, file_name, residues, default_min_len, default_max_len, &prediction});
        EXPECT_EQ(report, fixture_text("golden/" + stem + (html ? ".report.html" : ".report.txt"))) << html;
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, ReportInMemory, testing::Values("pgpb_ecoli", "lhb_rhort", "p52759_globular", "long5999"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace quilon::test
