// quilon-scan and quilon-eval with --signal-peptides on real proteins of the training
// data (tests/fixtures/signal): what each format reports, that no helix begins inside a
// signal peptide, that proteins without one keep the helices they have without the
// switch, and where the signal-peptide file is looked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "tools/tool_test_support.h"
#include "prediction/signal_peptide.h"
#include "common/model_files.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;
using test::split_fields;
using test::split_lines;

// The matrix, the signal-peptide file and the labelled proteins are taken from one directory. That
// matters for the scanner, which looks for signal_peptide.tab beside the matrix first.
std::string signal_fixture(const std::string& name) { return test::fixture_path("signal/" + name); }

// Calls scan_main through the test harness with the method fixed to matrix, so the result does not
// hang on the default method. No signal-peptide file is named here: with the switch on, the
// scanner has to find the one beside the matrix.
test::tool_output scan_signal(const std::string& format, bool with_switch = true) {
    std::vector<std::string> args = {"--method", "matrix", "--matrix", signal_fixture("matrix.tab"), "-f", format};
    if (with_switch) args.push_back("--signal-peptides");
    args.push_back(signal_fixture("proteins.fasta"));
    return test::run_tool(scan_main, "quilon-scan", args);
}

// The signal-peptide ends the fixture proteins get, checked against their labels (see
// PredictWithSignalPeptide.CallsOnProteinsOfTheTrainingData); the others get none.
const std::map<std::string, std::int32_t> signal_ends = {{"C9K4X8|EUKARYA|SP|1", 29},
                                                         {"P0AET2|NEGATIVE|SP|1", 29},
                                                         {"O83077|NEGATIVE|LIPO|1", 19},
                                                         {"P07822|NEGATIVE|TAT|0", 30},
                                                         {"4gd3_S|P69739|MBHS_ECOLI", 45}};
// Five of the ten are in signal_ends, so five have no signal peptide. A protein added to the
// fixture changes this number and may need an entry in the table above.
constexpr std::size_t fixture_count = 10;

// Gives 0 for an id that is not in the table. Residues count from 1, so 0 cannot be a real end,
// and a test such as "start > end" then holds for any helix of a protein without a signal peptide.
std::int32_t signal_end(const std::string& id) {
    const auto found = signal_ends.find(id);
    return found == signal_ends.end() ? 0 : found->second;
}

// Takes the two header lines first and then the rows, comparing the last two columns and the helix
// start of each row with the table of expected ends.
TEST(SignalScan, TsvHasTheTwoColumnsAndNoHelixStartsInsideASignalPeptide) {
    const test::tool_output r = scan_signal("tsv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = split_lines(r.out);
    // Stops here when a header line is absent, since lines[0] and lines[1] are read next.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("# Quilon " QUILON_VERSION ", method matrix with signal peptides; matrix file "))
        << lines[0];
    EXPECT_EQ(lines[1], "id\tlength\thelix\tfrom\tto\tcore_start\tcore_end\torientation\tscore\t"
                        "signal_peptide_end\tsignal_peptide_score");
    // A protein has one row per helix, so its id can come up several times; the set counts it
    // once.
    std::set<std::string> ids;
    for (std::size_t k = 2; k < lines.size(); ++k) {
        const std::vector<std::string> f = split_fields(lines[k], '\t');
        ASSERT_EQ(f.size(), 11u) << lines[k];
        ids.insert(f[0]);
        const std::int32_t end = signal_end(f[0]);
        // A row of P0AET2 must hold "29" here, and a row of a protein outside the table "NA".
        EXPECT_EQ(f[9], end > 0 ? std::to_string(end) : "NA") << lines[k];
        // The score is NA exactly when there is no signal peptide. Its value is left open, so a
        // retrained model does not break this line as long as the ends stay the same.
        EXPECT_EQ(f[10] == "NA", end == 0) << lines[k];
        if (f[3] != "NA") {
            // The comparison is strict because the end is the last residue of the signal peptide:
            // with an end of 29, a helix may begin at 30 at the earliest.
            EXPECT_GT(std::stoi(f[3]), end) << lines[k];
        }
    }
    // Ten different ids mean that a protein without helices still gets a row, with NA as its
    // start.
    EXPECT_EQ(ids.size(), fixture_count);
}

// Collects the feature rows by sequence id and the lengths from the region lines, then walks the
// rows of each protein to see that they cover it from the first residue to the last.
TEST(SignalScan, Gff3RegionsRunFromTheSignalPeptideToTheEnd) {
    const test::tool_output r = scan_signal("gff3");
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<std::vector<std::string>>> features;
    std::map<std::string, std::int32_t> lengths;
    for (const std::string& line : split_lines(r.out)) {
        // The line splits at spaces into the directive, the id, the first and the last residue.
        // The region begins at 1, so the last residue, f[3], is also the length.
        if (line.starts_with("##sequence-region ")) {
            const std::vector<std::string> f = split_fields(line, ' ');
            lengths[f[1]] = std::stoi(f[3]);
        } else if (!line.starts_with("#")) {
            const std::vector<std::string> f = split_fields(line, '\t');
            // Rows are kept in the order of the output; both rows.front() and the walk below
            // depend on that.
            features[f[0]].push_back(f);
        }
    }
    ASSERT_EQ(lengths.size(), fixture_count);
    for (const auto& [id, rows] : features) {
        SCOPED_TRACE(id);
        const std::int32_t end = signal_end(id);
        // Column 3 is the feature type, and columns 4 and 5 are the start and the end, both
        // counted from 1 and inclusive. A signal peptide has to be the first feature of its
        // protein.
        EXPECT_EQ(rows.front()[2] == "signal_peptide", end > 0);
        if (end > 0) {
            EXPECT_EQ(rows.front()[4], std::to_string(end));
        }
        // The residue at which the next row has to start. After a signal peptide from 1 to 29 it
        // is 30, so a gap or an overlap between two rows fails the comparison below.
        std::int32_t next = 1;
        for (const auto& f : rows) {
            EXPECT_EQ(std::stoi(f[3]), next);
            next = std::stoi(f[4]) + 1;
            if (f[2] == "transmembrane_polypeptide_region") {
                EXPECT_GT(std::stoi(f[3]), end);
            }
        }
        // After the last row, next stands one past its end, which must be one past the end of the
        // protein.
        EXPECT_EQ(next, lengths[id] + 1);
    }
    EXPECT_EQ(features.size(), fixture_count - 1);  // the globular protein has no model
}

// Each protein takes three lines: the header with the id and a tag, the sequence, and one letter
// per residue.
TEST(SignalScan, ThreeLineMarksTheSignalPeptide) {
    const test::tool_output r = scan_signal("3line");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 3 * fixture_count);
    for (std::size_t k = 0; k < lines.size(); k += 3) {
        // The separator is a bar with a space on either side, so the bare bars inside an id do not
        // end it. For P07822|NEGATIVE|TAT|0 the separator is at position 22 of the header, and
        // leaving out the leading ">" gives the 21 characters of the id.
        const std::string id = lines[k].substr(1, lines[k].find(" | ") - 1);
        const std::string tag = lines[k].substr(lines[k].find(" | ") + 3);
        const std::string& letters = lines[k + 2];
        SCOPED_TRACE(id);
        const std::int32_t end = signal_end(id);
        // Whether a protein has a helix is read from its letters, so the next check holds the tag
        // and the letters against each other.
        const bool membrane = letters.find('M') != std::string::npos;
        EXPECT_EQ(tag, end > 0 ? (membrane ? "SP+TM" : "SP") : (membrane ? "TM" : "GLOB"));
        EXPECT_EQ(letters.size(), lines[k + 1].size());
        // Positions in the string count from 0, so the first letter other than S stands at the
        // number of S letters: an end of 29 fills positions 0 to 28 and the search gives 29.
        // Without a signal peptide it gives 0, so the string may not begin with S.
        EXPECT_EQ(letters.find_first_not_of('S'), static_cast<std::size_t>(end));
        if (end > 0 && !membrane) {
            // With no helix behind the signal peptide, the rest of the chain has to be O
            // throughout; npos means that no other letter was found.
            EXPECT_EQ(letters.find_first_not_of('O', static_cast<std::size_t>(end)), std::string::npos);
        }
    }
}

// There is one line of JSON per protein. The fields are found by text search, so the test also
// fixes their spelling and order.
TEST(SignalScan, JsonlCarriesTheSignalPeptide) {
    const test::tool_output r = scan_signal("jsonl");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), fixture_count);
    EXPECT_NE(lines[0].find(",\"signal_peptide\":{\"first\":1,\"last\":29,\"score\":"), std::string::npos) << lines[0];
    for (const std::string& line : lines) {
        // The id starts at position 7, behind the seven characters {"id":" and runs to the next
        // quotation mark.
        const std::string id = line.substr(7, line.find('"', 7) - 7);
        const bool has = signal_end(id) > 0;
        // The signal peptide is the last field before the provenance, so cutting the line there
        // leaves it at the end, where null can be checked.
        EXPECT_EQ(line.substr(0, line.find(",\"provenance\":")).ends_with(",\"signal_peptide\":null"), !has) << line;
        // With a signal peptide, the object holding the expected end has to stand where the first
        // signal_peptide object stands. Without one, both sides are npos. The comma after the
        // number keeps 29 from matching a longer number such as 290.
        EXPECT_EQ(line.find("\"signal_peptide\":{\"first\":1,\"last\":" + std::to_string(signal_end(id)) + ","),
                  has ? line.find("\"signal_peptide\":{") : std::string::npos)
            << line;
    }
}

// The summary line of each protein against its tsv rows: the helix count, the signal
// peptide and the cleavage site behind it, and a topology string of the compact form.
TEST(SignalScan, SummaryAgreesWithTheTsv) {
    // Both modes are compared, because the signal-peptide column tells "not looked for" (NA) from
    // "looked for and not found" (no).
    for (const bool with_switch : {false, true}) {
        SCOPED_TRACE(with_switch ? "with --signal-peptides" : "without");
        const std::vector<std::string> summary = split_lines(scan_signal("summary", with_switch).out);
        std::map<std::string, std::int32_t> helix_rows;
        for (const std::string& row : split_lines(scan_signal("tsv", with_switch).out)) {
            const std::vector<std::string> f = split_fields(row, '\t');
            // A row with helix number 0 adds nothing, but it still creates the entry of its
            // protein, which the at() below needs; at() throws for an id it does not have.
            if (f[0] != "id" && !row.starts_with("# ")) helix_rows[f[0]] += f[2] == "0" ? 0 : 1;
        }
        // Ten proteins, the comment line and the line of column names.
        ASSERT_EQ(summary.size(), fixture_count + 2);
        EXPECT_TRUE(summary[0].starts_with("# Quilon " QUILON_VERSION ", method matrix")) << summary[0];
        EXPECT_EQ(summary[1], "id\tlength\thelices\tn_terminus\tsignal_peptide\tcleavage_site\ttopology");
        // An optional signal peptide, then each helix behind the letter of the side before it,
        // then the side of the C-terminus. "S1-29o35-55i" reads as S1-29, o35-55 and i; a protein
        // without helices may be a single side letter.
        const std::regex compact(R"((S1-[0-9]+)?([io][0-9]+-[0-9]+)*[io]|NA)");
        for (std::size_t k = 2; k < summary.size(); ++k) {
            const std::vector<std::string> f = split_fields(summary[k], '\t');
            ASSERT_EQ(f.size(), 7u) << summary[k];
            const std::int32_t end = with_switch ? signal_end(f[0]) : 0;
            EXPECT_EQ(std::stoi(f[2]), helix_rows.at(f[0])) << summary[k];
            EXPECT_EQ(f[4], with_switch ? (end > 0 ? "yes" : "no") : "NA") << summary[k];
            // The cleavage site is written as the two residues around the cut: an end of 29 gives
            // "29-30".
            EXPECT_EQ(f[5], end > 0 ? std::to_string(end) + "-" + std::to_string(end + 1) : "NA") << summary[k];
            EXPECT_TRUE(std::regex_match(f[6], compact)) << summary[k];
            EXPECT_EQ(f[6].starts_with("S1-" + std::to_string(end)), end > 0) << summary[k];
            // The N-terminal side is the first side letter: that of the mature protein.
            const std::size_t first_side = f[6].find_first_of("io");
            // NA has to be tested first: "NA" has neither side letter, so first_side is npos and
            // must not be used as an index.
            const std::string side = f[6] == "NA" ? "NA" : f[6][first_side] == 'i' ? "in" : "out";
            EXPECT_EQ(f[3], side) << summary[k];
        }
    }
}

// Compares the output with and without the switch, first as tsv rows and then as JSON lines.
TEST(SignalScan, ProteinsWithoutOneKeepTheirHelices) {
    const std::vector<std::string> plain = split_lines(scan_signal("tsv", false).out);
    const std::vector<std::string> with = split_lines(scan_signal("tsv").out);
    std::size_t compared = 0;
    for (const std::string& row : plain) {
        // Passes over the proteins with a signal peptide, whose helices may change, and the two
        // header lines, which differ by design.
        if (signal_end(row.substr(0, row.find('\t'))) > 0 || row.starts_with("id\t") || row.starts_with("# ")) continue;
        // The switch adds two columns, both NA for these proteins. The rest of the row has to be
        // the same text, score included.
        EXPECT_NE(std::find(with.begin(), with.end(), row + "\tNA\tNA"), with.end()) << row;
        ++compared;
    }
    EXPECT_GE(compared, 5u);  // a row at least for each protein without one
    const std::vector<std::string> plain_json = split_lines(scan_signal("jsonl", false).out);
    const std::vector<std::string> with_json = split_lines(scan_signal("jsonl").out);
    // The lines are paired by position below, so the two runs must have the same number of them.
    ASSERT_EQ(plain_json.size(), with_json.size());
    // Equal up to the signal peptide and the method named by the provenance field.
    const auto prediction = [](const std::string& line) { return line.substr(0, line.find(",\"provenance\":")); };
    for (std::size_t k = 0; k < plain_json.size(); ++k) {
        // Here the output with the switch picks the proteins to compare: those for which it
        // reports null.
        if (!prediction(with_json[k]).ends_with(",\"signal_peptide\":null")) continue;
        EXPECT_EQ(prediction(plain_json[k]) + ",\"signal_peptide\":null", prediction(with_json[k]));
    }
}

// The three directories are filled from the last choice to the first, so each new file has to win
// over the ones before it.
TEST(SignalScan, TheFileIsLookedForBesideTheMatrixThenInQuilondirThenInstalled) {
    const quilon::test::temp_dir dir;
    for (const char* sub : {"beside", "named", "installed"}) fs::create_directories(dir.path / sub);
    const std::string matrix = (dir.path / "beside" / "matrix.tab").string();
    const auto signal_in = [&](const char* sub) { return (dir.path / sub / "signal_peptide.tab").string(); };
    const std::string named = (dir.path / "named").string();
    const std::string installed = (dir.path / "installed").string();
    // None of the three files exists yet, and the installed path is returned all the same.
    EXPECT_EQ(locate_signal_file(matrix, named, installed), signal_in("installed"));
    // An empty file will do, since the choice goes by the file being there and not by what it
    // holds.
    quilon::test::write_file(signal_in("named"), "");
    EXPECT_EQ(locate_signal_file(matrix, named, installed), signal_in("named"));
    quilon::test::write_file(signal_in("beside"), "");
    EXPECT_EQ(locate_signal_file(matrix, named, installed), signal_in("beside"));

    // A matrix copied together with its signal-peptide file is used as in the fixture.
    fs::copy_file(signal_fixture("matrix.tab"), dir.path / "named" / "matrix.tab");
    // Overwriting has to be allowed, because the empty signal_peptide.tab written above is already
    // in this directory and copy_file would otherwise fail.
    fs::copy_file(signal_fixture("signal_peptide.tab"), dir.path / "named" / "signal_peptide.tab",
                  fs::copy_options::overwrite_existing);
    // No format is given, so the comparison below also fixes tsv as the default.
    const test::tool_output copied = test::run_tool(
        scan_main, "quilon-scan",
        {"--method", "matrix", "--matrix", (dir.path / "named" / "matrix.tab").string(), "--signal-peptides",
         signal_fixture("proteins.fasta")});
    EXPECT_EQ(copied.out, scan_signal("tsv").out);

    const std::string missing = (dir.path / "none.tab").string();
    // A file named with --signal-model is binding: there is a signal_peptide.tab beside this
    // matrix, but the scanner stops with status 2 and writes no output instead of falling back to
    // it.
    const test::tool_output failed = test::run_tool(
        scan_main, "quilon-scan",
        {"--method", "matrix", "--matrix", signal_fixture("matrix.tab"), "--signal-model", missing,
         signal_fixture("proteins.fasta")});
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "quilon-scan: signal-peptide file '" + missing + "' not found\n");
}

#ifdef QUILON_EVAL_BINARY
// Runs the built program on the labelled form of the proteins and compares its report with the
// exact text, spacing included.
TEST(SignalEval, FiguresOfTheCalls) {
    const quilon::test::run_result r = quilon::test::run_binary(
        {QUILON_EVAL_BINARY,
         {"--matrix=" + signal_fixture("matrix.tab"), "--signal-peptides", signal_fixture("proteins.3line")},
         fs::temp_directory_path(),
         "",
         {},
         ""});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  signal peptides 5: detected 1.000 (5 of 5; globular 4 of 4, membrane 1 of 1), cleavage "
                         "site exact 1.000, within 3 residues 1.000 (1.000 of the detected)\n"),
              std::string::npos)
        << r.out;
    // The false calls are counted over the other five proteins, one globular and four membrane.
    EXPECT_NE(r.out.find("  given a signal peptide without one: globular 0.000 (0 of 1), membrane 0.000 (0 of 4; "
                         "with a resolved start 0.000, 0 of 4)\n"),
              std::string::npos)
        << r.out;
    // These five are the one membrane protein with a signal peptide and the four without.
    EXPECT_NE(r.out.find("  membrane proteins 5: Qok 1.000 (5)"), std::string::npos) << r.out;
}

// Splits the labelled proteins into two files, each of which is held out once, and looks for the
// report of both modes.
TEST(SignalEval, CrossValidationReportsBothModes) {
    const quilon::test::temp_dir dir;
    const std::vector<std::string> lines = split_lines(quilon::test::read_file(signal_fixture("proteins.3line")));
    std::string halves[2];
    // A record is three lines, and records go to the halves in turn: k = 0, 3, 6 gives half 0, 1,
    // 0. The bound k + 2 leaves out an incomplete record at the end.
    for (std::size_t k = 0; k + 2 < lines.size(); k += 3)
        halves[(k / 3) % 2] += lines[k] + "\n" + lines[k + 1] + "\n" + lines[k + 2] + "\n";
    for (int h = 0; h < 2; ++h) quilon::test::write_file(dir.path / ("half" + std::to_string(h)), halves[h]);
    // The program runs in the temporary directory, so half0, half1 and cv.tsv can be given as bare
    // names. The few fitting iterations are enough because no figure is compared.
    const quilon::test::run_result r = quilon::test::run_binary(
        {QUILON_EVAL_BINARY,
         {"--cv", "--signal-peptides", "--fit-iterations=0", "--signal-fit-iterations=3", "--tsv=cv.tsv", "half0",
          "half1"},
         dir.path,
         "",
         {},
         ""});
    ASSERT_EQ(r.status, 0) << r.err;
    // The texts stop before the numbers, which depend on the fit.
    for (const char* part : {"with --signal-peptides (the signal-peptide model trained on the same training folds)\n",
                             "held out half0, signal peptides left out\n", "held out half1, signal peptides left out\n",
                             "mean of the folds with the switch: Qok ", "  change against the plain mode: Qok ",
                             "all held-out folds pooled, signal peptides left out\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    const std::string tsv = quilon::test::read_file(dir.path / "cv.tsv");
    // The line break in front ties the match to the start of a row.
    EXPECT_NE(tsv.find("\nsignal\thalf0\t"), std::string::npos) << tsv;
    EXPECT_NE(tsv.find("\nsignal\tpooled\t"), std::string::npos) << tsv;
}
#endif

#ifdef QUILON_TRAIN_BINARY
// Trains twice on the same proteins, with one thread and then with two; the number of threads must
// not change a byte of the file.
TEST(SignalTrain, TheCommandWritesTheSameFileEveryTime) {
    const quilon::test::temp_dir dir;
    std::string files[2];
    for (int run = 0; run < 2; ++run) {
        const std::string out = "sp" + std::to_string(run) + ".tab";
        const quilon::test::run_result r = quilon::test::run_binary(
            {QUILON_TRAIN_BINARY,
             {"--signal-peptides", "--signal-fit-iterations=10", "--threads=" + std::to_string(run + 1), "--out=" + out,
              signal_fixture("proteins.3line")},
             dir.path,
             "",
             {},
             ""});
        ASSERT_EQ(r.status, 0) << r.err;
        // The counts add up to the ten proteins of the fixture: 5, 1 and 4.
        EXPECT_NE(r.err.find("examples: 5 with a signal peptide, 1 globular and 4 membrane proteins"), std::string::npos)
            << r.err;
        files[run] = quilon::test::read_file(dir.path / out);
    }
    EXPECT_EQ(files[0], files[1]);
    // An empty error means that the trained file can be read back as a model.
    EXPECT_EQ(parse_signal_peptide_model(files[0]).error, "");
    // With 0 as the last allowed position, rfind matches at the start of the file or not at all.
    EXPECT_EQ(files[0].rfind("# trained by quilon-train ", 0), 0u);
}
#endif

}  // namespace
}  // namespace quilon::tools
