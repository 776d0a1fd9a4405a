// quilon-scan with the learned model: the default method, the model file found beside the
// matrix or named, every format equal to the prediction of each protein, the same output
// and plots for every thread count.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/learned_formats.h"
#include "common/model_files.h"
#include "common/provenance.h"
#include "common/score_plot.h"
#include "common/sequence_input.h"
#include "tools/plot_xml.h"
#include "tools/tool_test_support.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;

// Both sides of the comparisons use this one path: run_learned_scan passes it as its default
// model, and the tests load the same file to work out what the scan should print.
std::string tiny_model() { return test::fixture_path("learned/tiny_separable_model.txt"); }

// The provenance of a learned model file as the outputs give it.
run_provenance learned_file_provenance(const std::string& path) {
    // The path goes in together with the bytes, so two copies of one model under different paths
    // can have different provenance.
    return learned_provenance(describe_model_bytes(learned_file_kind, path, quilon::test::read_file(path)));
}

// quilon-scan with the fixture matrix and the tiny model (or another) named.
test::tool_output run_learned_scan(std::vector<std::string> args, const std::string& input = "",
                                   const std::string& model = tiny_model()) {
    // The fixture options go in front, so whatever a test passes comes later on the command line
    // and can repeat an option, as the test with "--model=" does. args is a copy, so the caller's
    // vector keeps its content.
    args.insert(args.begin(), {"--matrix", test::matrix_fixture(), "--model", model});
    return test::run_tool(scan_main, "quilon-scan", args, input);
}

// A failed open is recorded but does not stop the function, and the caller gets whatever was read.
// The callers therefore check a count of 10 themselves.
std::vector<sequence_entry> entries_of(const std::string& path) {
    entry_reader reader;
    std::string error;
    EXPECT_TRUE(open_entry_reader(reader, path, -1, error)) << error;
    std::vector<sequence_entry> entries;
    // The loop ends at the first status other than entry, whatever that status is. The one entry
    // object is refilled by each read, and push_back keeps a copy of it.
    for (sequence_entry entry; read_next_entry(reader, entry).status == entry_status::entry;) entries.push_back(entry);
    return entries;
}

TEST(LearnedScan, EveryFormatIsThePredictionOfEachProtein) {
    const learned_model_load model = load_learned_model(tiny_model());
    // A load failure comes back as text in error, so this must hold before model.model is used for
    // predictions.
    ASSERT_EQ(model.error, "");
    const std::vector<sequence_entry> entries = entries_of(test::proteins_fasta());
    // Without this count an empty list would leave only the preamble in expected, and the
    // comparison would prove little.
    ASSERT_EQ(entries.size(), 10u);
    for (const output_format format :
         {output_format::tsv, output_format::gff3, output_format::three_line, output_format::jsonl,
          output_format::summary}) {
        // Five formats with and without probabilities make ten scans. All ten must succeed with
        // nothing on stderr, but only six outputs are compared: the five without probabilities,
        // and jsonl with them.
        for (const bool probabilities : {false, true}) {
            const run_provenance provenance = learned_file_provenance(tiny_model());
            std::string expected = preamble_with_provenance(format, learned_preamble(format), provenance);
            for (const sequence_entry& entry : entries) {
                append_learned_entry(expected, format, entry, predict_learned(model.model, entry.residues, probabilities));
                // In jsonl the provenance is repeated for each protein, so it is added inside the
                // loop, right after the entry it belongs to.
                if (format == output_format::jsonl) append_provenance_field(expected, provenance_json(provenance));
            }
            std::vector<std::string> args{"--format", format_name(format), test::proteins_fasta()};
            if (probabilities) args.insert(args.begin(), "--probabilities");
            const test::tool_output r = run_learned_scan(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            // Only jsonl carries the probabilities.
            if (probabilities && format != output_format::jsonl) continue;
            EXPECT_EQ(r.out, expected) << format_name(format);
        }
    }
}

TEST(LearnedScan, IsTheDefaultWithTheModelBesideTheMatrix) {
    const quilon::test::temp_dir dir;
    fs::copy_file(test::matrix_fixture(), dir.path / "matrix.tab");
    fs::copy_file(tiny_model(), dir.path / default_learned_model_file);
    // run_learned_scan would add --model, so the tool is run directly here. With neither --model
    // nor --method given, the scan has to choose the learned method and find the file by itself.
    const test::tool_output by_default = test::run_tool(
        scan_main, "quilon-scan", {"--matrix", (dir.path / "matrix.tab").string(), test::proteins_fasta()});
    ASSERT_EQ(by_default.status, 0) << by_default.err;
    // The same predictions; the comment line names the file found, of the same bytes.
    const std::string named = run_learned_scan({"--method", "learned", test::proteins_fasta()}).out;
    // One past the first newline, so [0, comment_end) is the whole comment line with its line end,
    // and the rest starts at the second line.
    const std::size_t comment_end = by_default.out.find('\n') + 1;
    // The first lines differ because the two runs read the model from different paths, so both are
    // cut off before comparing.
    EXPECT_EQ(by_default.out.substr(comment_end), named.substr(named.find('\n') + 1));
    const std::string found = (dir.path / default_learned_model_file).string();
    EXPECT_EQ(by_default.out.substr(0, comment_end), provenance_comment(output_format::tsv, learned_file_provenance(found)));
    // The bare file name must follow the words directly, so the temporary directory does not come
    // between them.
    EXPECT_NE(by_default.out.find(std::string("learned model file ") + default_learned_model_file + ", "),
              std::string::npos);
    // Cuts out the second line with its newline. If comment_end is 40 and the next newline is at
    // 59, the length is 59 + 1 - 40 = 20, which covers positions 40 to 59.
    EXPECT_EQ(by_default.out.substr(comment_end, by_default.out.find('\n', comment_end) + 1 - comment_end),
              learned_preamble(output_format::tsv));
    // The switches of the matrix method change nothing: the learned model always reports
    // signal peptides, and decodes its own helix lengths.
    EXPECT_EQ(run_learned_scan({"--signal-peptides", "--min-len", "20", test::proteins_fasta()}).out, named);
}

TEST(LearnedScan, ModelFileIsLookedForBesideTheMatrixThenInQuilondirThenInstalled) {
    const quilon::test::temp_dir dir;
    for (const char* sub : {"beside", "named", "installed"}) fs::create_directories(dir.path / sub);
    const std::string matrix = (dir.path / "beside" / "matrix.tab").string();
    const auto model_in = [&](const char* sub) { return (dir.path / sub / default_learned_model_file).string(); };
    const std::string named = (dir.path / "named").string();
    const std::string installed = (dir.path / "installed").string();
    // None of the three files exists yet, so the installed path is the fallback and is returned
    // without the file being there.
    EXPECT_EQ(locate_beside_matrix(matrix, default_learned_model_file, named, installed), model_in("installed"));
    // The files are created from the lowest precedence to the highest, so each new one has to win
    // over those already present. Empty content is enough because only the location is decided
    // here.
    quilon::test::write_file(model_in("named"), "");
    EXPECT_EQ(locate_beside_matrix(matrix, default_learned_model_file, named, installed), model_in("named"));
    // An empty directory name skips that step, even though the file in "named" still exists.
    EXPECT_EQ(locate_beside_matrix(matrix, default_learned_model_file, "", installed), model_in("installed"));
    quilon::test::write_file(model_in("beside"), "");
    EXPECT_EQ(locate_beside_matrix(matrix, default_learned_model_file, named, installed), model_in("beside"));
}

TEST(LearnedScan, ModelThatCannotBeReadEndsTheScanBeforeAnyOutput) {
    const quilon::test::temp_dir dir;
    const std::string missing = (dir.path / "missing.txt").string();
    const test::tool_output named = test::run_tool(
        scan_main, "quilon-scan", {"--matrix", test::matrix_fixture(), "--model", missing, test::proteins_fasta()});
    // A named model that does not exist is a wrong command line, as a named matrix is.
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(named.err, "quilon-scan: model file '" + missing + "' not found\n");

    const std::string broken = (dir.path / "broken.txt").string();
    // This file exists, so it gets past the check for a missing file and fails on its content
    // instead, which gives status 1 rather than 2.
    quilon::test::write_file(broken, "quilon-learned-model 1\ndecoder helix_length 20\n");
    const test::tool_output unusable = test::run_tool(
        scan_main, "quilon-scan", {"--matrix", test::matrix_fixture(), "--model", broken, test::proteins_fasta()});
    EXPECT_EQ(unusable.status, 1);
    EXPECT_EQ(unusable.out, "");
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // reason after the path open.
    EXPECT_EQ(unusable.err.rfind("quilon-scan: " + broken, 0), 0u) << unusable.err;
}

TEST(LearnedScan, CommandLineMistakes) {
    const test::tool_output method = run_learned_scan({"--method", "hmm", test::proteins_fasta()});
    EXPECT_EQ(method.status, 2);
    EXPECT_EQ(method.err, "quilon-scan: unknown method 'hmm' (use learned or matrix)\n"
                          "Try 'quilon-scan --help' for more information.\n");
    // This option follows the valid --model added by run_learned_scan, so an empty value is
    // refused even when an earlier one named a usable file.
    const test::tool_output model = run_learned_scan({"--model=", test::proteins_fasta()});
    EXPECT_EQ(model.status, 2);
    EXPECT_EQ(model.err.rfind("quilon-scan: option '--model' needs a file name\n", 0), 0u);

    // The model file is an input: no output may overwrite it.
    const quilon::test::temp_dir dir;
    const std::string copy = (dir.path / "model.txt").string();
    // The test works on a copy because an overwrite would otherwise destroy the fixture that other
    // tests read.
    fs::copy_file(tiny_model(), copy);
    const test::tool_output refused = test::run_tool(
        scan_main, "quilon-scan", {"--matrix", test::matrix_fixture(), "--model", copy, "-o", copy, test::proteins_fasta()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("model file " + copy), std::string::npos) << refused.err;
    // Equal bytes show that the refusal came before the output file was opened for writing and
    // emptied.
    EXPECT_EQ(quilon::test::read_file(copy), quilon::test::read_file(tiny_model()));
}

TEST(LearnedScan, OutputIsTheSameForEveryThreadCount) {
    const quilon::test::temp_dir dir;
    const std::string input = (dir.path / "syn.fasta").string();
    quilon::test::write_file(input, test::synthetic_proteome(700));
    // A single network in every format; an ensemble, whose members share each thread's
    // working memory, in the format that carries the probabilities.
    const struct {
        std::string model;
        std::vector<const char*> formats;
    } runs[] = {{tiny_model(), {"tsv", "gff3", "3line", "jsonl", "summary"}},
                {test::fixture_path("learned/tiny_ensemble_model.txt"), {"jsonl"}}};
    for (const auto& run : runs) {
        for (const char* format : run.formats) {
            const test::tool_output one =
                run_learned_scan({"--probabilities", "--format", format, "--threads", "1", input}, "", run.model);
            ASSERT_EQ(one.status, 0) << one.err;
            // Guards against outputs that agree only because they are empty or cut short. It is a
            // lower bound, since a format may add a preamble or use several lines for a protein.
            EXPECT_GE(std::count(one.out.begin(), one.out.end(), '\n'), 700);
            for (const char* threads : {"2", "5", "0"}) {
                const test::tool_output many = run_learned_scan(
                    {"--probabilities", "--format", format, "--threads", threads, input}, "", run.model);
                EXPECT_EQ(many.status, 0);
                // Comparing inside EXPECT_TRUE keeps a failure message to the model, format and
                // thread count, where EXPECT_EQ would print both long outputs.
                EXPECT_TRUE(many.out == one.out) << run.model << ", " << format << " with " << threads << " threads";
            }
        }
    }
}

TEST(LearnedScan, PlotsShowTheProbabilitiesOverTheTopologyTrack) {
    const quilon::test::temp_dir dir;
    const learned_model_load model = load_learned_model(tiny_model());
    std::map<std::string, std::string> first;
    for (const char* threads : {"1", "4"}) {
        // Each thread count gets its own directory, so plots left by the first run cannot pass for
        // those of the second.
        const fs::path plots = dir.path / (std::string("plots") + threads);
        const test::tool_output r = run_learned_scan({"--threads", threads, "--plots", plots.string(), test::proteins_fasta()});
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> files;
        // Keyed by file name without the directory, so the maps of the two runs can be compared
        // directly.
        for (const auto& file : fs::directory_iterator(plots))
            files[file.path().filename().string()] = quilon::test::read_file(file.path());
        // The first pass compares the map with itself; the check has force from the second pass
        // on. The size check after the loop rules out two empty maps.
        if (first.empty()) first = files;
        EXPECT_TRUE(files == first) << threads;
    }
    ASSERT_EQ(first.size(), 10u);
    for (const sequence_entry& entry : entries_of(test::proteins_fasta())) {
        // A name that is not in the map gives an empty text here instead of an exception, so a
        // missing plot reaches the checks below as an empty document.
        const std::string& svg = first[plot_file_name(entry.id)];
        const test::xml_document document = test::parse_xml(svg);
        ASSERT_EQ(document.error, "") << entry.id;
        const std::string letters = learned_topology_letters(predict_learned(model.model, entry.residues, false).topology);
        // One polyline point per residue for each of the four curves.
        std::vector<const test::xml_element*> curves;
        document.root->find_all("polyline", curves);
        ASSERT_EQ(curves.size(), 4u);
        for (const test::xml_element* curve : curves) {
            const std::string points = curve->attribute("points");
            // A point is written as x,y with one comma, so counting commas counts points: "0,5 1,7
            // 2,6" has three, for three residues.
            EXPECT_EQ(static_cast<std::size_t>(std::count(points.begin(), points.end(), ',')), entry.residues.size());
        }
        // The track's segments cover the sequence in order, one per run of a topology letter.
        std::vector<const test::xml_element*> rects;
        document.root->find_all("rect", rects);
        std::string track;
        for (const test::xml_element* rect : rects) {
            const std::string cls = rect->attribute("class");
            // Other rectangles are skipped before their attributes are read, because std::stoul
            // throws on text that holds no number.
            if (!cls.starts_with("track-")) continue;
            const std::size_t from = std::stoul(rect->attribute("data-from"));
            const std::size_t to = std::stoul(rect->attribute("data-to"));
            // Positions start at 1 and include both ends. With track empty, the first segment must
            // start at 1; if it ends at 12, it adds 12 - 1 + 1 = 12 letters, and the next must
            // start at 13. A gap, an overlap or a wrong order fails here.
            EXPECT_EQ(from, track.size() + 1);
            track += std::string(to - from + 1, cls.back());
        }
        // The last character of each class is the topology letter, so the rebuilt string must
        // match the prediction residue by residue. This also catches a track that stops before the
        // end of the sequence.
        EXPECT_EQ(track, letters) << entry.id;
    }
}

}  // namespace
}  // namespace quilon::tools
