// The program run end to end: file choice, console dialogue, messages and exit statuses.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace quilon::test {
namespace {

namespace fs = std::filesystem;

// A string rather than a path because the section name is appended with +, and it serves both
// fs::copy_file and read_file.
const std::string fixture_matrix = std::string(QUILON_FIXTURES) + "/matrix/fixture.tab";

// The two residue lines hold 83 and 53 letters, 136 in all, so the lengths 17, 35 and 40 used in
// the tests below fit inside the sequence.
const std::string membrane_fasta =
    ">test protein\n"
    "MKTLLLTLVVVTIVCLDLGYTRKCFNHQSSQPQTTKTCSPGESSCYNKQWSDFRGTIIERGCGCPTVKPGIKLSCCESEVCNN\n"
    "LLLLAVILGLLIALAVVFAGWYLRKKRSPLLLIAVLLLAGLVAVLLFVWKKSE\n";

// A directory for one test, holding the two files that a run without options looks for by name:
// quilon.in and matrix.tab. Passing false leaves one of them out, so that a test can provoke the
// missing-file path or put the file somewhere else.
struct program_dir {
    temp_dir dir;
    explicit program_dir(bool with_sequence = true, bool with_matrix = true) {
        if (with_sequence) write_file(dir.path / "quilon.in", membrane_fasta);
        if (with_matrix) fs::copy_file(fixture_matrix, dir.path / "matrix.tab");
    }
    // Repeated calls share the directory, so files from an earlier run are still there for the
    // next one. The fixed last value is the invocation name, which is why the expected error
    // messages begin with "quilon: ".
    run_result run(std::vector<std::string> args, const std::string& input = "", std::vector<std::string> env = {}) {
        return run_binary({QUILON_BINARY, std::move(args), dir.path, input, std::move(env), "quilon"});
    }
};

// The location of a fatal stop identifies a place in the program; it is not compared.
std::string without_location(const std::string& err) {
    // Only a hexadecimal location directly before the closing parenthesis and line end is
    // replaced: "(error #442 at 4011f3)" becomes "(error #442 at LOC)". Text in any other shape
    // passes through unchanged and makes the comparison fail.
    return std::regex_replace(err, std::regex(" at [0-9a-f]+\\)\n"), " at LOC)\n");
}

TEST(ProgramRun, UnattendedRunWritesOnlyTheReport) {
    program_dir p;
    const run_result r = p.run({"-def"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string report = read_file(p.dir.path / "quilon.out");
    // rfind with start position 0 can match only at the beginning, so this tests a prefix without
    // scanning the whole report.
    EXPECT_EQ(report.rfind("Quilon prediction output for : quilon.in\n \n", 0), 0u);
    EXPECT_NE(report.find("Prediction parameters: TM-helix length between 17 and 35\n"), std::string::npos);
}

// The failure shows on both streams: the program's own message on standard output and the fatal
// stop on standard error.
TEST(ProgramRun, MissingSequenceFileStopsWithStatus42) {
    program_dir p(false);
    const run_result r = p.run({"-def"});
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(r.out, "sequence file not found\n");
    EXPECT_EQ(without_location(r.err),
              "quilon: cannot open file `quilon.in' for reading (No such file or directory) (error #442 at LOC)\n");
    // The stop comes before the report file is created, so no empty quilon.out is left behind.
    EXPECT_FALSE(fs::exists(p.dir.path / "quilon.out"));
}

TEST(ProgramRun, InvocationNameIsTakenAsReceived) {
    program_dir p(false);
    // Calls run_binary directly because p.run fixes the invocation name. The path and the space
    // must come back unshortened and unquoted in the message.
    const run_result r = run_binary({QUILON_BINARY, {"-def"}, p.dir.path, "", {}, "./bin/my quilon"});
    EXPECT_EQ(r.err.rfind("./bin/my quilon: cannot open file `quilon.in'", 0), 0u);
}

TEST(ProgramRun, MatrixFallsBackToQuilonDir) {
    program_dir p(true, false);
    fs::create_directory(p.dir.path / "data");
    fs::copy_file(fixture_matrix, p.dir.path / "data" / "matrix.tab");
    const std::string dir = (p.dir.path / "data").string();
    // x.tab exists neither here nor in data, yet the run succeeds: the fallback looks for
    // matrix.tab in QUILONDIR, not for the name given with -par=.
    EXPECT_EQ(p.run({"-def", "-par=x.tab"}, "", {"QUILONDIR=" + dir}).status, 0);
    EXPECT_EQ(p.run({"-def"}, "", {"QUILONDIR=" + dir}).status, 0);
    // A -par= name that exists is used as it is.
    fs::copy_file(fixture_matrix, p.dir.path / "mine.tab");
    // No QUILONDIR is passed and there is no matrix.tab in the directory, so success depends on
    // mine.tab itself being read.
    EXPECT_EQ(p.run({"-def", "-par=mine.tab"}).status, 0);
}

// Without QUILONDIR the directory part is empty and the fallback name becomes /matrix.tab. The
// test needs a host that has no such file at its root.
TEST(ProgramRun, MatrixWithoutQuilonDirIsLookedForAtTheRoot) {
    program_dir p(true, false);
    const run_result r = p.run({"-def"});
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(without_location(r.err),
              "quilon: cannot open file `/matrix.tab' for reading (No such file or directory) (error #442 at LOC)\n");
}

const std::string banner =
    "Prediction of transmembrane helices by the matrix method\n"
    "different probabilities for inside-to-outside and outside-\n"
    "to-inside helices are calculated\n\n\n";

TEST(ProgramRun, InteractiveDialogueInOrder) {
    program_dir p;
    // One line per prompt, in order: sequence, no auxiliary table, 17, 35, no plot file,
    // report.txt. The answers come from a pipe and are not echoed, so the expected prompts follow
    // each other without line breaks.
    const run_result r = p.run({}, "quilon.in\n\n17\n35\n\nreport.txt\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner +
                         "Name of Sequence (in arbitrary format) : "
                         "please wait a while ....\n"
                         "filename for auxiliary table output (<RETURN> if none) : "
                         "minimal length of transmembrane sequence : "
                         "maximal length of transmembrane sequence : "
                         "filename for prediction graphics values (<RETURN> if none) : "
                         "file for predicion output :");
    EXPECT_TRUE(fs::exists(p.dir.path / "report.txt"));
    // A typed report name replaces the default name; it does not add a second report.
    EXPECT_FALSE(fs::exists(p.dir.path / "quilon.out"));
}

TEST(ProgramRun, InteractiveRepromptsForMissingFiles) {
    program_dir p(true, false);
    fs::copy_file(fixture_matrix, p.dir.path / "good.tab");
    // The options settle everything except the two missing names; an empty -out2= or -out3= counts
    // as an answer and suppresses its prompt. The matrix is asked for before the sequence, so the
    // first two input lines go to it and the other three to the sequence. With -out=- the report
    // follows the dialogue on standard output.
    const run_result r = p.run({"-min=20", "-max=30", "-out2=", "-out3=", "-out=-"},
                               "wrong.tab\ngood.tab\nnone1\nnone2\nquilon.in\n");
    EXPECT_EQ(r.status, 0);
    const std::string expected_start =
        banner +
        "matrix file:/matrix.tab does not exist, enter valid name : "
        "matrix file:wrong.tab does not exist, enter valid name : "
        "Name of Sequence (in arbitrary format) : "
        "sequence file does not exist, try again : "
        "sequence file does not exist, try again : "
        "please wait a while ....\n"
        "Quilon prediction output for : quilon.in\n";
    // Only the start is compared, since the rest is the body of the report.
    EXPECT_EQ(r.out.substr(0, expected_start.size()), expected_start);
}

TEST(ProgramRun, ThirdWrongSequenceAnswerIsLoadedAndStops) {
    program_dir p;
    // none0 from the option fails first and brings up three re-prompts. The third answer is opened
    // without another check, so none3 ends in the fatal stop and the valid quilon.in on the fourth
    // line is not reached.
    const run_result r = p.run({"-in=none0"}, "none1\nnone2\nnone3\nquilon.in\n");
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(r.out, banner + "sequence file does not exist, try again : sequence file does not exist, try again : "
                              "sequence file does not exist, try again : ");
    EXPECT_EQ(without_location(r.err),
              "quilon: cannot open file `none3' for reading (No such file or directory) (error #442 at LOC)\n");
}

TEST(ProgramRun, InputEndingEarlyStopsWithError454) {
    program_dir p;
    // The input covers the sequence prompt only, so the next question meets the end of input. The
    // empty input below fails in the same way at the first question.
    const run_result r = p.run({}, "quilon.in\n");
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(without_location(r.err), "quilon: attempt to read past end of Input (error #454 at LOC)\n");
    const run_result none = p.run({}, "");
    EXPECT_EQ(none.status, 42);
    EXPECT_EQ(without_location(none.err), "quilon: attempt to read past end of Input (error #454 at LOC)\n");
}

TEST(ProgramRun, TypedLengthsAreKeptUnlessTheyLeaveTheSequence) {
    program_dir p;
    // With -min= alone both lengths are still asked for, whereas giving -min= and -max= together
    // asks for neither. The minimum takes 5, although it is below the default of 17; the maximum
    // refuses -3 and -7, is asked again each time, and takes 40.
    const run_result r = p.run({"-in=quilon.in", "-min=5", "-out2=", "-out3=", "-out=-"}, "5\n-3\n-7\n40\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("minimal length of transmembrane sequence : maximal length of transmembrane sequence : "
                         "maximal length of transmembrane sequence : maximal length of transmembrane sequence : "
                         "Quilon prediction output"),
              std::string::npos);
    // Lengths are printed right-aligned in two columns, hence the two spaces before 5.
    EXPECT_NE(r.out.find("TM-helix length between  5 and 40\n"), std::string::npos);
}

TEST(ProgramRun, RejectedSequenceStillWritesAReport) {
    program_dir p(false);
    // The file exists but holds only blanks, so this is a rejected sequence with status 0 and not
    // a missing file with status 42.
    write_file(p.dir.path / "quilon.in", "   \n\n");
    const run_result r = p.run({"-def", "-out=-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("\aerror in the sequence\nQuilon prediction output for : quilon.in\n", 0), 0u);
}

TEST(ProgramRun, DamagedMatrixIsReportedAndTheRunGoesOn) {
    program_dir p(true, false);
    write_file(p.dir.path / "matrix.tab", "no sections here\n");
    const run_result r = p.run({"-def"});
    EXPECT_EQ(r.status, 0);
    // Each of the seven tables is reported in reading order, then one summary line with a bell
    // follows.
    EXPECT_EQ(r.out,
              "error in aa_freq\nerror in io_center\nerror in oi_center\nerror in io_nt\nerror in oi_nt\n"
              "error in io_ct\nerror in oi_ct\n\aerror in the matrices\n");
    EXPECT_TRUE(fs::exists(p.dir.path / "quilon.out"));
}

// The matrix fixture with the number of positions of [io_center] replaced.
std::string matrix_with_center_positions(const std::string& positions) {
    // The search for the count starts at the section header, so equal counts in earlier sections
    // are left alone. The fixture must keep "21 positions" at the start of a line after that
    // header; at + 1 steps over the line break, and the two characters "21" are replaced.
    std::string text = read_file(fixture_matrix);
    const std::size_t at = text.find("\n21 positions", text.find("\n[io_center]"));
    return text.replace(at + 1, 2, positions);
}

TEST(ProgramRun, SectionOfNegativePositionsIsReadAsOneOfNone) {
    // Its table lines are skipped and nothing is converted: report and table as with 0.
    program_dir negative(true, false);
    write_file(negative.dir.path / "matrix.tab", matrix_with_center_positions("-1"));
    const run_result r = negative.run({"-def", "-out2=aux.csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    program_dir none(true, false);
    write_file(none.dir.path / "matrix.tab", matrix_with_center_positions("0"));
    // The run with 0 positions is the reference, so it has to finish without messages before its
    // files are compared.
    ASSERT_EQ(none.run({"-def", "-out2=aux.csv"}).out, "");
    EXPECT_EQ(read_file(negative.dir.path / "quilon.out"), read_file(none.dir.path / "quilon.out"));
    EXPECT_EQ(read_file(negative.dir.path / "aux.csv"), read_file(none.dir.path / "aux.csv"));
}

TEST(ProgramRun, SequenceOnStandardInputLeavesTheAnswersAfterIt) {
    // "-" answers the sequence prompt and the three re-prompts; the layout scan reads the
    // answers that follow the entry ahead, and they are still there for the dialogue.
    program_dir p(false);
    const std::string entry = ">x\nMKVLLLLAVILGLLIALAVVFAGWYLRKKRSPLLLIAVLLLAGLVAVLLFVWKKSE\n>end\n";
    // The third re-prompt accepts its answer unchecked, which is how the fourth "-" gets to
    // standard input. After the entry come five answers: no auxiliary table, 17, 35, no plot file,
    // and an empty report name that sends the report to standard output.
    const run_result r = p.run({}, "-\n-\n-\n-\n" + entry + "\n17\n35\n\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string dialogue = banner +
                                 "Name of Sequence (in arbitrary format) : "
                                 "sequence file does not exist, try again : "
                                 "sequence file does not exist, try again : "
                                 "sequence file does not exist, try again : "
                                 "please wait a while ....\n"
                                 "filename for auxiliary table output (<RETURN> if none) : "
                                 "minimal length of transmembrane sequence : "
                                 "maximal length of transmembrane sequence : "
                                 "filename for prediction graphics values (<RETURN> if none) : "
                                 "file for predicion output :";
    // The same entry read unattended from standard input (an empty name, which is not found).
    const run_result unattended = p.run({"-def", "-in=", "-out=-"}, entry);
    const std::string unattended_start = "sequence file not found\nQuilon prediction output for : \n";
    ASSERT_EQ(unattended.out.rfind(unattended_start, 0), 0u);
    // The two reports differ only in the name on their first line, so that line is written out
    // here and the remainder is taken from the unattended run.
    EXPECT_EQ(r.out, dialogue + "Quilon prediction output for : -\n" + unattended.out.substr(unattended_start.size()));
}

TEST(ProgramRun, ReportToClosedOrFullOutputStops) {
    program_dir p;
    // Built by hand because p.run has no way to set close_stdout. The empty -out= directs the
    // report to standard output, which is closed, so the write fails with a bad descriptor.
    run_request closed{QUILON_BINARY, {"-def", "-out="}, p.dir.path, "", {}, "quilon"};
    closed.close_stdout = true;
    const run_result r = run_binary(closed);
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(without_location(r.err), "quilon: error when writing to Output (Bad file descriptor) (error #466 at LOC)\n");
    // /dev/full is a Linux device that can be opened but refuses every write with "No space left
    // on device", so this checks the write itself and not the opening of the file.
    const run_result full = p.run({"-def", "-out=/dev/full"});
    EXPECT_EQ(full.status, 42);
    EXPECT_EQ(without_location(full.err),
              "quilon: error when writing to file `/dev/full' (No space left on device) (error #466 at LOC)\n");
}

}  // namespace
}  // namespace quilon::test
