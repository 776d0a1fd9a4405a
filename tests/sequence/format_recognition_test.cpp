// Telling the layouts apart: the GCG scan, the tests of the first non-blank line in their
// order, and the grouped-line test of the line after it.
#include <string>

#include <gtest/gtest.h>

#include "sequence/entry_reading_internal.h"
#include "sequence/sequence_source.h"

namespace quilon {
namespace {

using test::both_sources;
using test::read_bytes;
using test::source_name;

// A count of zero gives an empty string.
std::string repeated(const std::string& line, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += line;
    return text;
}

// One input and what read_sequence_file should report for it. The residues are compared as read,
// so their case stays as in the bytes: "mkv" is expected back as "mkv".
struct recognition_case {
    const char* what;
    std::string bytes;
    int format_code;
    // The plain layout puts "  [Unknown form]" behind its title line, so that suffix in an
    // expected title marks a file that no other layout claimed.
    std::string title;
    std::string residues;
};

// The signature has 27 characters before its line end, so substr(0, 27) is the title that a reader
// should give for it. It must stay defined above the table: both are built at run time, in the
// order in which they stand in this file.
const std::string signature = "X  Length: 3  Check: 12  ..\n";

// In the plain layout the first line gives residues as well as the title. The signature line read
// that way yields "XLengthCheck..", because its digits, colons and blanks are dropped; with the
// next line that makes "XLengthCheck..MKV". Rows that differ in one detail, such as 800 and 801
// leading line ends, fix both sides of a limit, so change them as pairs.
const recognition_case recognition_cases[] = {
    {"'>DL;' is NBRF", ">DL;SEQ1\ndesc\nACGT*\n", layout_nbrf, "SEQ1", "ACGT"},
    {"'>P1;' is FASTA", ">P1;SEQ1\ndesc\nACGT*\n", layout_fasta, "P1;SEQ1", "descACGT*"},
    {"'ID' and three blanks is EMBL", "ID   X\nSQ   S\nMKV\n", layout_embl, "X", "MKV"},
    {"'ID' and two blanks is not EMBL", "ID  X\nMKV\n", layout_plain, "ID  X  [Unknown form]", "IDXMKV"},
    {"'ID' and two blanks before a grouped line", "ID  X\n ABC DEF\n", layout_grouped, "ID  X", "ABCDEF"},
    {"lower-case 'locus' is not GenBank", "locus A\nMKV\n", layout_plain, "locus A  [Unknown form]", "locusAMKV"},
    {"a blank before '>' is not FASTA", " >x\nMKV\n", layout_plain, " >x  [Unknown form]", "xMKV"},
    {"'(' is the parenthesis layout", "(x\n12345 title\nMKV\n", layout_parenthesis, "title", "MKV"},
    {"';' with 'Strider' is Strider", ";Strider\n; t\nMKV\n", layout_strider, " t", "MKV"},
    {"';' without 'Strider' is IG", "; strider\nT\nMKV1\n", layout_ig, "T", "MKV"},
    {"blank lines before the first non-blank line are skipped", "\n   \n\n>t\nMKV\n", layout_fasta, "t", "MKV"},
    {"a line of a tab is not blank", "\t\n>t\nMKV\n", layout_plain, "\t  [Unknown form]", "tMKV"},
    {"a CR line is not blank", "\r\n ABC\n", layout_grouped, "\r", "ABC"},
    // GCG wins over every first-line test when its signature comes within 801 lines.
    {"a signature after a FASTA line", ">t\nMKV\n" + signature + "\nGGG\n", layout_gcg, signature.substr(0, 27), "GGG"},
    {"a signature at line 801", repeated("\n", 800) + signature + "MKV\n", layout_gcg, signature.substr(0, 27), "MKV"},
    {"a signature at line 802 is not searched for", repeated("\n", 801) + signature + "MKV\n", layout_plain,
     signature.substr(0, 27) + "  [Unknown form]", "XLengthCheck..MKV"},
    {"';' in line 1 ends the scan, even on a signature", "; X  Check: 1 ..\nT\nMKV1\n", layout_ig, "T", "MKV"},
    {"';' in line 4 ends the scan", ">t\nA\nB\n;x\n" + signature + "GG\n", layout_fasta, "t", "ABxXLengthCheck..GG"},
    {"';' in line 5 does not end the scan", ">t\nA\nB\nC\n;" + signature + "GG\n", layout_gcg,
     std::string(";").append(signature, 0, 27), "GG"},
    {"'..' and 'Check:' are both needed", ">t\nA\nX Check: 1\nY 1 ..\n", layout_fasta, "t", "AXCheckY.."},
    // An unrecognised line followed by an empty line goes to the plain layout, so a file
    // of one non-blank line yields that line's residues.
    {"an empty line after an unrecognised first line", "title\n\n ABC DEF\n", layout_plain,
     "title  [Unknown form]", "titleABCDEF"},
    {"one unrecognised line alone", "mkv", layout_plain, "mkv  [Unknown form]", "mkv"},
    {"one unrecognised line and its line end", "mkv\n", layout_plain, "mkv  [Unknown form]", "mkv"},
    // A UTF-8 byte-order mark at the start is passed over; anywhere else it is data.
    {"a byte-order mark before FASTA", "\xEF\xBB\xBF>t\nMKV\n", layout_fasta, "t", "MKV"},
    {"a byte-order mark before EMBL", "\xEF\xBB\xBFID   X\nSQ   S\nMKV\n", layout_embl, "X", "MKV"},
    {"a byte-order mark before a blank line", "\xEF\xBB\xBF\n>t\nMKV\n", layout_fasta, "t", "MKV"},
    {"a byte-order mark after a blank line", "\n\xEF\xBB\xBF>t\nMKV\n", layout_plain,
     "\xEF\xBB\xBF>t  [Unknown form]", "tMKV"},
    {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF>t\nMKV\n", layout_plain,
     "\xEF\xBB\xBF>t  [Unknown form]", "tMKV"},
    {"a part of a byte-order mark", "\xEF\xBB>t\nMKV\n", layout_plain, "\xEF\xBB>t  [Unknown form]", "tMKV"},
};

// Runs each row through a named file and through a pipe, since both must give the same answer.
TEST(FormatRecognition, FirstLineTestsAndGcgScan) {
    for (const recognition_case& c : recognition_cases) {
        for (const auto kind : both_sources) {
            // The checks stand in a double loop, so a failure needs the row and the source named
            // to be traceable.
            SCOPED_TRACE(std::string(c.what) + " through " + source_name(kind));
            const sequence_read read = read_bytes(c.bytes, kind);
            EXPECT_EQ(read.status, read_ok);
            EXPECT_EQ(read.format_code, c.format_code);
            EXPECT_EQ(read.entry_title, c.title);
            EXPECT_EQ(read.residues, c.residues);
        }
    }
}

// The 1000 line ends go past the 801 lines that the GCG scan covers, so running out of data is
// also tested after the scan has stopped. A byte-order mark alone, or before blanks, counts as
// nothing too.
TEST(FormatRecognition, NoNonBlankLineIsNoData) {
    for (const std::string& bytes : {std::string(), std::string("\n"), std::string("   \n  \n"), std::string("  "), repeated("\n", 1000),
                                     std::string("\xEF\xBB\xBF"), std::string("\xEF\xBB\xBF  \n")}) {
        for (const auto kind : both_sources) {
            const sequence_read read = read_bytes(bytes, kind);
            // The inputs are invisible when printed, but their sizes all differ (0, 1, 7, 2, 1000,
            // 3 and 6), so the size tells which one failed.
            EXPECT_EQ(read.status, read_no_data) << source_name(kind) << " " << bytes.size();
            EXPECT_EQ(read.format_code, 0);
            EXPECT_EQ(read.entries_seen, 0);
        }
    }
}

// The lines that the GCG scan read come back after it on standard input too, long lines
// included, and reading carries on with the lines beyond the scan.
TEST(FormatRecognition, ScannedLinesAreReadAgainAfterTheScan) {
    // At 70000 digits the line is longer than the line capacity, so the K behind them must be
    // dropped both in the scan and when the line is read again.
    const std::string long_digits(70000, '7');
    std::string bytes = ">t\n" + long_digits + "K\nM\n";
    for (int k = 0; k < 1200; ++k) bytes += k == 900 ? "V\n" : long_digits.substr(0, 100) + "\n";
    for (const auto kind : both_sources) {
        const sequence_read read = read_bytes(bytes, kind);
        EXPECT_EQ(read.format_code, layout_fasta) << source_name(kind);
        EXPECT_EQ(read.residues, "MV") << source_name(kind);
    }
}

// Only the first seq_line_capacity bytes of a line are looked at.
TEST(FormatRecognition, MarksBeyondTheLineCapacityAreNotSeen) {
    // The marks take 9 bytes. Here they end at byte 65529, within the capacity; in the second
    // string they end at byte 65539, so the ".." is cut off and the signature is incomplete.
    const std::string seen = std::string(65520, 'x') + "Check: ..\nMKV\n";
    const std::string unseen = std::string(65530, 'x') + "Check: ..\nMKV\n";
    for (const auto kind : both_sources) {
        EXPECT_EQ(read_bytes(seen, kind).format_code, layout_gcg) << source_name(kind);
        // The higher maximum lets the read fill the whole store, so 32000 of the 65530 letters
        // come back. The layout is reported even though the residues do not fit.
        const sequence_read read = read_bytes(unseen, kind, max_stored_residues);
        EXPECT_EQ(read.format_code, layout_plain) << source_name(kind);
        EXPECT_EQ(read.residues, std::string(32000, 'x')) << source_name(kind);
    }
}

// Places count from 0: " ABC DEF GH" has its blanks at 0, 4 and 8. The lines of one or two blanks
// show that a group needs no letters.
TEST(GroupedLine, BlankEveryFourthPlaceFromTheFirst) {
    for (const char* line : {" ABC DEF", " A", " ", "  ", " ABC DEF GH", " ABC DEFG", " ABC DEF  "}) {
        EXPECT_TRUE(is_grouped_line(line)) << "'" << line << "'";
    }
    // In " AB CD" the second blank stands at place 3 and a C at place 4, where a blank is needed.
    // A tab at place 4 does not count as a blank, and an empty line is not grouped, which is why
    // an empty second line leads to the plain layout.
    for (const char* line : {"ABC DEF", " AB CD", "  ABC", "", "A", " ABC DEFGH", " ABC\tDEF"}) {
        EXPECT_FALSE(is_grouped_line(line)) << "'" << line << "'";
    }
}

}  // namespace
}  // namespace quilon
