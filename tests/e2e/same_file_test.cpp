// Outputs that are the same file as an input or as another output: refused by identity
// (links and other spellings count) before anything is written, every input left whole.
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace quilon::test {
namespace {

namespace fs = std::filesystem;

const std::string sequence =
    ">test protein\n"
    "MKTLLLTLVVVTIVCLDLGYTRKCFNHQSSQPQTTKTCSPGESSCYNKQWSDFRGTIIERGCGCPTVKPGIKLSCCESEVCNN\n"
    "LLLLAVILGLLIALAVVFAGWYLRKKRSPLLLIAVLLLAGLVAVLLFVWKKSE\n";

// Interactive cases expect this text first on the console, while the cases run with -def expect an
// empty console. It has to match byte for byte, including the three newlines at its end.
const std::string banner =
    "Prediction of transmembrane helices by the matrix method\n"
    "different probabilities for inside-to-outside and outside-\n"
    "to-inside helices are calculated\n\n\n";
// Ends without a newline. The answers come from piped input and are not echoed, so in the expected
// output the next prompt follows directly on the same line.
const std::string aux_prompt = "filename for auxiliary table output (<RETURN> if none) : ";

// A symbolic link stores a path and may point to a file that does not exist yet. A hard link is a
// second name for an existing file, so its target has to be there first.
enum class link_kind { symbolic, hard };

// Both names are relative to the temporary directory. A symbolic target is stored as written and
// resolved from the link's own folder, a hard target is joined to the directory when the link is
// made.
struct made_link {
    std::string name;
    std::string target;
    link_kind kind;
};

// The table fills this by position, so the field order is part of its format. A new field belongs
// at the end with a default, otherwise the shorter rows would shift their values into the wrong
// members.
struct same_file_case {
    const char* name;
    std::vector<std::string> args;
    // Built by refusal(). The test puts "quilon: " in front and compares the whole error stream
    // with it, so an additional warning would fail the case too.
    std::string clash;  // the fatal line after "quilon: ", its location written as LOC
    std::vector<made_link> links = {};
    std::vector<std::string> folders = {};
    // One answer per line, in the order of the prompts. "a.csv\n17\n35\n\n./a.csv\n" names the
    // auxiliary table, gives the lengths 17 and 35, skips the graphics file with an empty line and
    // then types the report name that clashes.
    std::string input = "";       // standard input; interactive runs only
    std::string out = "";         // what the console shows
    // In interactive runs a file can be finished before the clashing name is typed. Such files
    // must exist afterwards and are left out of the comparison with the starting state.
    std::vector<std::string> written = {};  // outputs written before the refusal
};

// Both names appear as the user spelled them, not resolved: writing to link.fa, a link to the
// sequence, is reported as `link.fa' being the same file as `seq.fa'. The role names the file
// already in use, not the output being opened.
std::string refusal(const std::string& output, const std::string& role, const std::string& other) {
    return "cannot open file `" + output + "' for writing: it is the same file as the " + role + " `" + other +
           "' (error #445 at LOC)\n";
}

// Every directory starts with seq.fa, m.tab and quilon.in, and the links of the case.
const std::vector<same_file_case> cases = {
    {"report_over_the_sequence", {"-def", "-in=seq.fa", "-par=m.tab", "-out=seq.fa"},
     refusal("seq.fa", "sequence file", "seq.fa")},
    {"aux_table_over_the_sequence", {"-def", "-in=seq.fa", "-par=m.tab", "-out2=seq.fa"},
     refusal("seq.fa", "sequence file", "seq.fa")},
    {"plot_over_the_sequence", {"-def", "-in=seq.fa", "-par=m.tab", "-out3=seq.fa"},
     refusal("seq.fa", "sequence file", "seq.fa")},
    {"report_over_the_matrix", {"-def", "-in=seq.fa", "-par=m.tab", "-out=m.tab"},
     refusal("m.tab", "matrix file", "m.tab")},
    {"aux_table_over_the_matrix", {"-def", "-in=seq.fa", "-par=m.tab", "-out2=m.tab"},
     refusal("m.tab", "matrix file", "m.tab")},
    {"plot_over_the_matrix", {"-def", "-in=seq.fa", "-par=m.tab", "-out3=m.tab"},
     refusal("m.tab", "matrix file", "m.tab")},
    {"default_report_over_the_sequence", {"-def", "-in=quilon.out", "-par=m.tab"},
     refusal("quilon.out", "sequence file", "quilon.out"), {{"quilon.out", "seq.fa", link_kind::hard}}},
    {"report_over_the_aux_table", {"-def", "-in=seq.fa", "-par=m.tab", "-out=r.txt", "-out2=r.txt"},
     refusal("r.txt", "auxiliary table file", "r.txt")},
    {"plot_over_the_aux_table", {"-def", "-in=seq.fa", "-par=m.tab", "-out2=t.csv", "-out3=t.csv"},
     refusal("t.csv", "auxiliary table file", "t.csv")},
    {"report_over_the_plot", {"-def", "-in=seq.fa", "-par=m.tab", "-out=t.csv", "-out3=t.csv"},
     refusal("t.csv", "plot file", "t.csv")},
    {"report_over_a_symbolic_link_to_the_sequence", {"-def", "-in=seq.fa", "-par=m.tab", "-out=link.fa"},
     refusal("link.fa", "sequence file", "seq.fa"), {{"link.fa", "seq.fa", link_kind::symbolic}}},
    {"sequence_read_through_a_symbolic_link", {"-def", "-in=link.fa", "-par=m.tab", "-out=seq.fa"},
     refusal("seq.fa", "sequence file", "link.fa"), {{"link.fa", "seq.fa", link_kind::symbolic}}},
    {"report_over_a_hard_link_to_the_matrix", {"-def", "-in=seq.fa", "-par=m.tab", "-out=hard.tab"},
     refusal("hard.tab", "matrix file", "m.tab"), {{"hard.tab", "m.tab", link_kind::hard}}},
    {"matrix_under_another_spelling", {"-def", "-in=seq.fa", "-par=m.tab", "-out2=./sub/../m.tab"},
     refusal("./sub/../m.tab", "matrix file", "m.tab"), {}, {"sub"}},
    {"link_to_a_file_not_yet_written", {"-def", "-in=seq.fa", "-par=m.tab", "-out2=new.lnk", "-out3=new.csv"},
     refusal("new.csv", "auxiliary table file", "new.lnk"), {{"new.lnk", "new.csv", link_kind::symbolic}}},
    {"typed_aux_table_over_the_matrix", {"-in=seq.fa", "-par=m.tab"}, refusal("m.tab", "matrix file", "m.tab"), {},
     {}, "m.tab\n", banner + "please wait a while ....\n" + aux_prompt},
    {"typed_report_over_the_written_aux_table", {"-in=seq.fa", "-par=m.tab"},
     refusal("./a.csv", "auxiliary table file", "a.csv"), {}, {}, "a.csv\n17\n35\n\n./a.csv\n",
     banner + "please wait a while ....\n" + aux_prompt + "minimal length of transmembrane sequence : " +
         "maximal length of transmembrane sequence : " +
         "filename for prediction graphics values (<RETURN> if none) : file for predicion output :",
     {"a.csv"}},
};

// Takes a snapshot that two runs can be compared by: relative path to content. A symbolic link is
// recorded as "-> target" instead of being read through, so a link replaced by a regular file
// shows up, and a link to a missing file can be listed as well.
std::map<std::string, std::string> directory_files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory()) files[entry.path().lexically_relative(dir).string()] = entry.is_symlink()
            ? "-> " + fs::read_symlink(entry.path()).string()
            : read_file(entry.path());
    return files;
}

// Holds no state of its own, it only ties the parameter type to the suite. Each case gets its own
// temporary directory inside the test body.
class OutputOnAFileInUse : public ::testing::TestWithParam<same_file_case> {};

TEST_P(OutputOnAFileInUse, IsRefusedBeforeAnythingIsWritten) {
    const same_file_case& c = GetParam();
    temp_dir dir;
    write_file(dir.path / "seq.fa", sequence);
    write_file(dir.path / "quilon.in", sequence);
    fs::copy_file(std::string(QUILON_FIXTURES) + "/matrix/fixture.tab", dir.path / "m.tab");
    // Folders come before the links and the run because a path such as ./sub/../m.tab resolves
    // only while sub exists.
    for (const std::string& folder : c.folders) fs::create_directory(dir.path / folder);
    for (const made_link& link : c.links) {
        // The symbolic target is passed without the directory, since the system resolves it from
        // where the link stands. The hard link needs full paths on both sides, because this
        // process does not run inside the temporary directory.
        if (link.kind == link_kind::symbolic) fs::create_symlink(link.target, dir.path / link.name);
        else fs::create_hard_link(dir.path / link.target, dir.path / link.name);
    }
    // Has to come after the links are made and before the run, otherwise the links themselves
    // would count as changes.
    const std::map<std::string, std::string> before = directory_files(dir.path);

    const run_result r = run_binary({QUILON_BINARY, c.args, dir.path, c.input, {}, "quilon"});

    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(r.out, c.out);
    // The location is a hexadecimal number that the table cannot know in advance, so " at 4f2a)"
    // becomes " at LOC)" before the comparison. Only lowercase digits match.
    EXPECT_EQ(std::regex_replace(r.err, std::regex(" at [0-9a-f]+\\)\n"), " at LOC)\n"), "quilon: " + c.clash);
    std::map<std::string, std::string> after = directory_files(dir.path);
    // erase() returns the number of entries removed, so 1 proves that the file was written, and
    // the same call takes it out of the comparison below.
    for (const std::string& name : c.written) EXPECT_EQ(after.erase(name), 1u) << name << " was not written";
    // Comparing whole maps catches changed, deleted and newly created files alike, including an
    // output that was opened and left empty.
    EXPECT_EQ(after, before);
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, OutputOnAFileInUse, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<same_file_case>& info) { return std::string(info.param.name); });

// The counterpart to the refusals: several outputs may share a device or the console, and the run
// must still succeed.
TEST(OutputsOutsideFiles, DevicesAndStandardOutputTakeNoPart) {
    temp_dir dir;
    write_file(dir.path / "quilon.in", sequence);
    fs::copy_file(std::string(QUILON_FIXTURES) + "/matrix/fixture.tab", dir.path / "matrix.tab");
    // All three outputs name the same path here, which would be refused for a regular file.
    const run_result devices =
        run_binary({QUILON_BINARY, {"-def", "-out=/dev/null", "-out2=/dev/null", "-out3=/dev/null"}, dir.path, "", {}, "quilon"});
    EXPECT_EQ(devices.status, 0);
    EXPECT_EQ(devices.err, "");
    // The auxiliary table typed as "-" and the report on standard output share the console.
    const run_result console = run_binary({QUILON_BINARY, {"-in=quilon.in", "-out=", "-min=17", "-max=35", "-out3="},
                                           dir.path, "-\n", {}, "quilon"});
    EXPECT_EQ(console.status, 0);
    // Finding both headings in one stream shows that neither output displaced the other.
    EXPECT_NE(console.out.find("QUILON auxiliary table output"), std::string::npos);
    EXPECT_NE(console.out.find("Quilon prediction output for : quilon.in"), std::string::npos);
}

}  // namespace
}  // namespace quilon::test
