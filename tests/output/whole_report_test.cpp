/*
 * Checks the report as a whole: how its three sections follow one another, and what happens when
 * the output cannot be written. The first two tests compare the complete text and HTML reports of
 * an empty sequence, which fixes the order of the sections and the blank lines where they meet.
 * The other two let a write fail, once on a full device and once on a closed descriptor, and
 * expect the process to end with code 42 and a message naming the output and the system error.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "output/output_fixture.h"
#include "output/report.h"

namespace quilon::test {
namespace {

// A rejected sequence leaves a length of 0 and no helices; the report is still whole.
TEST(WholeReport, EmptySequenceTextForm) {
    // This prediction never passes through build_model or choose_model, so the default verdict
    // itself has to lead to the line saying that no model was found.
    const sequence_prediction none;
    const report_inputs inputs{false, "empty.seq", "", 0, 17, 35, none};
    // Of the two empty lines after the second list, one ends the list and the other ends the
    // section; the line with a single space after them already belongs to the table of
    // correspondences.
    const std::string expected = lines({
        "Quilon prediction output for : empty.seq",
        " ",
        "Sequence: ...   length:       0",
        "Prediction parameters: TM-helix length between 17 and 35",
        " ",
        " ",
        "1.) Possible transmembrane helices",
        "==================================",
        "The sequence positions in brackets denominate the core region.",
        "Only scores above  500 are considered significant.",
        " ",
        "Inside to outside helices :   0 found",
        "",
        "Outside to inside helices :   0 found",
        "",
        "",
        " ",
        "2.) Table of correspondences",
        "============================",
        "Here is shown, which of the inside->outside helices correspond",
        "to which of the outside->inside helices.",
        "  Helices shown in brackets are considered insignificant.",
        "  A \"+\"  symbol indicates a preference of this orientation.",
        "  A \"++\" symbol indicates a strong preference of this orientation.",
        " ",
        "           inside->outside | outside->inside",
        "",
        "",
        "3.) Suggested models for transmembrane topology",
        "===============================================",
        "These suggestions are purely speculative and should be used with",
        "EXTREME CAUTION since they are based on the assumption that",
        "all transmembrane helices have been found.",
        "In most cases, the Correspondence Table shown above or the",
        "prediction plot that is also created should be used for the",
        "topology assignment of unknown proteins.",
        "",
        "2 possible models considered, only significant TM-segments used",
        "",
        "!!! probably no transmembrane protein - no possible model found !!!",
    });
    EXPECT_EQ(written_by([&](text_file& f) { write_report(f, inputs); }), expected);
}

TEST(WholeReport, EmptySequenceHtmlForm) {
    const sequence_prediction none;
    const report_inputs inputs{true, "empty.seq", "", 0, 17, 35, none};
    // Each of the three sections opens and closes its own PRE block, so the headings and
    // introductions between them stay outside preformatted text. The title line of the text form
    // is absent here too.
    const std::string expected = lines({
        "Sequence: ...,   length:       0<BR>",
        "Prediction parameters: TM-helix length between 17 and 35",
        "<HR>",
        " ",
        "<H2> 1.) Possible transmembrane helices </H2>",
        "The sequence positions in brackets denominate the core region.<BR>",
        "Only scores above  500 are considered significant.<BR>",
        "<PRE>",
        "Inside to outside helices :   0 found",
        "",
        "Outside to inside helices :   0 found",
        "",
        "</PRE> <HR>",
        "<H2> 2.) Table of correspondences </H2>",
        "Here is shown, which of the inside->outside helices correspond",
        "to which of the outside->inside helices.<BR>",
        "<BLOCKQUOTE>",
        "Helices shown in brackets are considered insignificant.<BR>",
        "A \"+\"-symbol indicates a preference of this orientation.<BR>",
        "A \"++\"-symbol indicates a strong preference of this orientation.<BR>",
        "</BLOCKQUOTE>",
        "<PRE>",
        " ",
        "           inside->outside | outside->inside",
        "",
        "</PRE><HR>",
        "<H2> 3.) Suggested models for transmembrane topology</H2>",
        "These suggestions are purely speculative and should be used with",
        "<B>extreme caution</B> since they are based on the assumption that",
        "all transmembrane helices have been found.<BR>",
        "In most cases, the Correspondence Table shown above or the",
        "prediction plot that is also created should be used for the",
        "topology assignment of unknown proteins.<BR>",
        "<PRE>",
        "",
        "2 possible models considered, only significant TM-segments used",
        "",
        "!!! probably no transmembrane protein - no possible model found !!!",
        "</PRE><HR>",
    });
    EXPECT_EQ(written_by([&](text_file& f) { write_report(f, inputs); }), expected);
}

// The report stops the run at its first failed write rather than leaving a cut file.
TEST(WholeReportDeathTest, FullDiskStopsTheRun) {
    const helix_candidates candidates = sample_candidates();
    const sequence_prediction prediction = prediction_of(candidates);
    const report_inputs inputs{false, "prot.seq", "MKLVAGHT", 8, 17, 35, prediction};
    // The block runs in a child process, so its exit does not end the test program; returning
    // normally would fail the test. Opening /dev/full succeeds and writing to it reports a lack of
    // space. close_file belongs inside the block so that a failure appearing only when the file is
    // closed is caught as well. The pattern escapes the literal brackets and leaves the
    // hexadecimal value after "at" open.
    EXPECT_EXIT(
        {
            console con;
            open_console(con);
            text_file predfile;
            open_write(con, predfile, "/dev/full");
            write_report(predfile, inputs);
            close_file(predfile);
        },
        testing::ExitedWithCode(42),
        "error when writing to file `/dev/full' \\(No space left on device\\) \\(error #466 at [0-9a-f]+\\)");
}

// Uses the HTML form, and the message names Output where the test above has a path.
TEST(WholeReportDeathTest, ClosedStandardOutputStopsTheRun) {
    const helix_candidates candidates = sample_candidates();
    const sequence_prediction prediction = prediction_of(candidates);
    const report_inputs inputs{true, "prot.seq", "MKLVAGHT", 8, 17, 35, prediction};
    // Duplicating descriptor 1 and closing the copy yields a number that is no longer open, while
    // the real standard output stays usable. Writing to it gives "Bad file descriptor". Nothing
    // may open a descriptor between this close and the writes: the system hands out the lowest
    // free number, which would be this one, and the writes could then succeed.
    EXPECT_EXIT(
        {
            const int closed_fd = ::dup(1);
            ::close(closed_fd);
            console con;
            open_console(con, 0, closed_fd, 2);
            text_file predfile;
            open_write(con, predfile, "");
            write_report(predfile, inputs);
            close_file(predfile);
        },
        testing::ExitedWithCode(42),
        "error when writing to Output \\(Bad file descriptor\\) \\(error #466 at [0-9a-f]+\\)");
}

}  // namespace
}  // namespace quilon::test
