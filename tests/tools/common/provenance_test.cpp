/*
 * Checks how the version, method and model files of a run are written into tool outputs. Small
 * files with known content go to a temporary folder, file_record turns each into a record, and
 * matrix_provenance or learned_provenance joins the records into one description. That description
 * is then compared as comment lines placed in a preamble, as a JSON object added to a record, and
 * as a plain list of items. The model files must exist before file_record is called, because it
 * reads them at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/prediction_formats.h"
#include "common/provenance.h"
#include "support/run_binary.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;

// "123456789" is the check string of CRC-32: its value is cbf43926.
constexpr std::string_view check_bytes = "123456789";

// The record of a file as a tool makes it from the bytes it loaded.
model_file_record file_record(std::string_view kind, const fs::path& path) {
    // The full path is passed on, yet the expected texts hold only the last part of it, so the
    // folder has to be dropped behind this call.
    return describe_model_bytes(kind, path.string(), quilon::test::read_file(path));
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. The preamble is given by hand and may be shorter than the real one.
struct provenance_case {
    const char* name;
    output_format format;
    const char* preamble;
    const char* expected;
};

class ProvenancePreamble : public testing::TestWithParam<provenance_case> {};

TEST_P(ProvenancePreamble, NamesTheVersionMethodAndFiles) {
    const quilon::test::temp_dir dir;
    fs::create_directories(dir.path / "deep" / "folder");
    const fs::path matrix = dir.path / "deep" / "folder" / "m.tab";
    const fs::path signal = dir.path / "s.tab";
    quilon::test::write_file(matrix, std::string(check_bytes));
    // An empty file still counts as given: the expected lines list it with 0 bytes, and the method
    // reads "with signal peptides".
    quilon::test::write_file(signal, "");
    const provenance_case& c = GetParam();
    EXPECT_EQ(preamble_with_provenance(c.format, c.preamble, matrix_provenance(file_record(matrix_file_kind, matrix),
                                                                                file_record(signal_file_kind, signal))),
              c.expected);
}

// The place of the comment depends on the format: before the column header in tsv and summary, but
// after "##gff-version 3" in gff3, where that line must come first. The three_line and jsonl
// preambles stay empty.
INSTANTIATE_TEST_SUITE_P(
    Formats, ProvenancePreamble,
    testing::Values(
        provenance_case{"tsv", output_format::tsv, "id\tlength\n",
                        "# Quilon " QUILON_VERSION ", method matrix with signal peptides; matrix file m.tab, 9 bytes, "
                        "CRC-32 cbf43926; signal-peptide file s.tab, 0 bytes, CRC-32 00000000\nid\tlength\n"},
        provenance_case{"summary", output_format::summary, "id\n",
                        "# Quilon " QUILON_VERSION ", method matrix with signal peptides; matrix file m.tab, 9 bytes, "
                        "CRC-32 cbf43926; signal-peptide file s.tab, 0 bytes, CRC-32 00000000\nid\n"},
        provenance_case{"gff3", output_format::gff3, "##gff-version 3\n",
                        "##gff-version 3\n# Quilon " QUILON_VERSION ", method matrix with signal peptides\n"
                        "# matrix file m.tab, 9 bytes, CRC-32 cbf43926\n"
                        "# signal-peptide file s.tab, 0 bytes, CRC-32 00000000\n"},
        provenance_case{"three_line", output_format::three_line, "", ""},
        provenance_case{"jsonl", output_format::jsonl, "", ""}),
    [](const testing::TestParamInfo<provenance_case>& info) { return std::string(info.param.name); });

TEST(Provenance, JsonlRecordsEndWithTheProvenanceObject) {
    const quilon::test::temp_dir dir;
    const fs::path model = dir.path / "topology_model.txt";
    quilon::test::write_file(model, std::string(check_bytes));
    const std::string json = provenance_json(learned_provenance(file_record(learned_file_kind, model)));
    EXPECT_EQ(json, "{\"version\":\"" QUILON_VERSION "\",\"method\":\"learned\",\"files\":[{\"kind\":\"learned model "
                    "file\",\"name\":\"topology_model.txt\",\"bytes\":9,\"crc32\":\"cbf43926\"}]}");
    // The record ends in a brace and a newline; the field must go in before both, so that the line
    // remains one JSON object.
    std::string record = "{\"id\":\"a\"}\n";
    append_provenance_field(record, json);
    EXPECT_EQ(record, "{\"id\":\"a\",\"provenance\":" + json + "}\n");
}

// The same bytes under another folder give the same lines: outputs do not depend on where
// the model files lie.
TEST(Provenance, TheFolderOfAFileDoesNotShow) {
    const quilon::test::temp_dir dir;
    fs::create_directories(dir.path / "a");
    fs::create_directories(dir.path / "b");
    quilon::test::write_file(dir.path / "a" / "matrix.tab", std::string(check_bytes));
    quilon::test::write_file(dir.path / "b" / "matrix.tab", std::string(check_bytes));
    // The empty second record means no signal-peptide file: the method is then plain "matrix" and
    // one file is listed.
    const run_provenance in_a = matrix_provenance(file_record(matrix_file_kind, dir.path / "a" / "matrix.tab"), {});
    const run_provenance in_b = matrix_provenance(file_record(matrix_file_kind, dir.path / "b" / "matrix.tab"), {});
    EXPECT_EQ(provenance_comment(output_format::gff3, in_a), provenance_comment(output_format::gff3, in_b));
    // Equality alone would also hold if both texts were empty, so the items themselves are
    // compared too.
    EXPECT_EQ(provenance_items(in_a),
              (std::vector<std::string>{"Quilon " QUILON_VERSION ", method matrix",
                                        "matrix file matrix.tab, 9 bytes, CRC-32 cbf43926"}));
}

}  // namespace
}  // namespace quilon::tools
