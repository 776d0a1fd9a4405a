// Loading the first entry into the sequence buffer: residue characters, upper case, the
// length limit, the line capacity, input that is not text, and files that cannot be read.
#include <string>

#include <gtest/gtest.h>

#include "text/fatal_stop.h"
#include "text/text_file.h"
#include "sequence/sequence_file.h"
#include "sequence/sequence_source.h"
#include "support/run_binary.h"

namespace quilon {
namespace {

using test::both_sources;
using test::load_bytes;
using test::read_bytes;
using test::source_kind;
using test::source_name;

// Goes through all 256 byte values, so a change to either function shows up for control bytes and
// bytes from 128 on as well as for letters.
TEST(ResidueCharacters, LettersAndFiveMarksOnly) {
    const std::string residues = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_?*.-";
    for (int code = 0; code < 256; ++code) {
        // Where char is signed, codes from 128 on become negative here, and both functions have to
        // cope with that. NUL needs no special care: std::string::find does not match the
        // terminator, so it counts as no residue.
        const char c = static_cast<char>(code);
        EXPECT_EQ(is_residue_char(c), residues.find(c) != std::string::npos) << "byte " << code;
        // Lower-case letters lie 32 above their capitals, so 'a' (97) becomes 'A' (65). Every
        // other byte must come back unchanged.
        const char upper = code >= 'a' && code <= 'z' ? static_cast<char>(code - 32) : c;
        EXPECT_EQ(upcase_char(c), upper) << "byte " << code;
    }
}

struct load_case {
    const char* what;
    std::string bytes;
    // What load_sequence returns: 0 for a loaded sequence, 1 for a failure.
    int result;
    std::string residues;  // the buffer's first `length` places
};

// The NUL row gives its size of 8 explicitly, because a string built from the bare literal would
// end at the NUL and lose the V. The last three rows show that a file without data and an entry
// without residues look alike to the caller: result 1 and length 0.
const load_case load_cases[] = {
    {"two plain lines", "mkvl\naag\n", 0, "MKVLAAG"},
    {"digits, blanks, tabs and CRs are no residues", "10 mkvLLA  20\t\r\n", 0, "MKVLLA"},
    {"the five marks stay and count", ">t\nm*.-?_\n", 0, "M*.-?_"},
    {"the plain title line counts", "My protein\nMKV\n", 0, "MYPROTEINMKV"},
    {"NUL bytes are no residues", std::string(">t\nMK\0V\n", 8), 0, "MKV"},
    {"bytes of 128 and more are no residues", "\xc3\xa9mkv\xff\x80\n", 0, "MKV"},
    {"an entry without residue characters", ">t\n123 456\n", 1, ""},
    {"an empty file", "", 1, ""},
    {"blank lines only", "\n  \n\n", 1, ""},
};

TEST(LoadSequence, ResiduesAreUpperCased) {
    for (const load_case& c : load_cases) {
        for (const auto kind : both_sources) {
            SCOPED_TRACE(std::string(c.what) + " through " + source_name(kind));
            seq_buffer sequence;
            EXPECT_EQ(load_bytes(c.bytes, kind, sequence), c.result);
            // The length has to match before the contents are worth comparing, so a mismatch ends
            // the test here.
            ASSERT_EQ(sequence.length, static_cast<std::int64_t>(c.residues.size()));
            EXPECT_EQ(sequence.residues.substr(0, c.residues.size()), c.residues);
        }
    }
}

// One buffer serves all three loads, so each must set the length afresh whatever the load before
// it left. The outcome changes twice around the limit: 5999 residues load, 6000 are copied but
// fail, and 6001 fail with nothing counted.
TEST(LoadSequence, LengthLimit) {
    for (const auto kind : both_sources) {
        SCOPED_TRACE(source_name(kind));
        seq_buffer sequence;
        EXPECT_EQ(load_bytes(">t\n" + std::string(5999, 'm'), kind, sequence), 0);
        EXPECT_EQ(sequence.length, 5999);
        EXPECT_EQ(sequence.residues.substr(0, 5999), std::string(5999, 'M'));

        // Exactly 6000 fails with the residues left as read.
        EXPECT_EQ(load_bytes(">t\n" + std::string(6000, 'm'), kind, sequence), 1);
        // The residues are still lower-case, so upper-casing happens only after the length has
        // passed its check.
        EXPECT_EQ(sequence.length, 6000);
        EXPECT_EQ(sequence.residues.substr(0, 6000), std::string(6000, 'm'));

        // The two lines hold 3000 and 3001 residues, so neither is too long alone; the limit
        // applies to their sum of 6001.
        EXPECT_EQ(load_bytes(">t\n" + std::string(3000, 'm') + "\n" + std::string(3001, 'm'), kind, sequence), 1);
        EXPECT_EQ(sequence.length, 0);
    }
}

// A line is read up to seq_line_capacity bytes, so a sequence on one line loads whole.
TEST(LoadSequence, LongLinesAreReadWhole) {
    const std::string residues_300(300, 'W');
    // Five letters repeated 1000 times make 5000 residues, which stays below the length limit
    // while filling one long line.
    const std::string residues_5000 = [] {
        std::string s;
        for (int k = 0; k < 1000; ++k) s += "MKVLA";
        return s;
    }();
    for (const auto kind : both_sources) {
        SCOPED_TRACE(source_name(kind));
        seq_buffer sequence;
        EXPECT_EQ(load_bytes(residues_300 + "\n", kind, sequence), 0);
        EXPECT_EQ(sequence.residues.substr(0, static_cast<std::size_t>(sequence.length)), residues_300);

        const sequence_read fasta = read_bytes(">one line\n" + residues_5000 + "\n", kind);
        EXPECT_EQ(fasta.format_code, layout_fasta);
        EXPECT_EQ(fasta.residues, residues_5000);

        const sequence_read plain = read_bytes(residues_5000 + "\n", kind);
        EXPECT_EQ(plain.format_code, layout_plain);
        EXPECT_EQ(plain.residues, residues_5000);
        // The title is cut at 255 characters, which leaves no room for the "  [Unknown form]" that
        // shorter plain titles end with.
        EXPECT_EQ(plain.entry_title, residues_5000.substr(0, 255));
    }
}

// The part of a line beyond the capacity is skipped, not read as a further line.
TEST(LoadSequence, RestOfAnOverlongLineIsSkipped) {
    // Digits are no residues, so ten megabytes of them can pass without reaching the length limit.
    // Only the letters around them show which bytes were read.
    const std::string ten_megabytes(10 * 1024 * 1024, '5');
    for (const auto kind : both_sources) {
        SCOPED_TRACE(source_name(kind));
        // The 65536 digits use up the line capacity, so the MKV behind them is lost and the next
        // line gives the only residues.
        const sequence_read digits = read_bytes(">t\n" + std::string(65536, '1') + "MKV\nGG\n", kind);
        EXPECT_EQ(digits.residues, "GG");

        const sequence_read huge = read_bytes("x\n" + ten_megabytes + "KV\nLL", kind);
        EXPECT_EQ(huge.status, read_ok);
        // The x comes from the plain layout's title line and LL from a last line without a line
        // end. KV lies beyond the capacity.
        EXPECT_EQ(huge.residues, "xLL");

        const sequence_read too_long = read_bytes(std::string(10 * 1024 * 1024, 'a'), kind);
        EXPECT_EQ(too_long.status, read_too_long);
        EXPECT_EQ(too_long.residues.size(), static_cast<std::size_t>(max_seq_len));
    }
}

TEST(LoadSequence, MillionBlankLines) {
    const std::string blank_lines(1000000, '\n');
    for (const auto kind : both_sources) {
        SCOPED_TRACE(source_name(kind));
        EXPECT_EQ(read_bytes(blank_lines, kind).status, read_no_data);
        const sequence_read read = read_bytes(blank_lines + ">t\nMKV\n", kind);
        EXPECT_EQ(read.format_code, layout_fasta);
        EXPECT_EQ(read.residues, "MKV");
    }
}

// The maximum handed in limits what is stored; no read stores more than the work buffer.
TEST(ReadSequenceFile, MaximalLength) {
    // The first entry has 4 + 4 = 8 residues. A maximum of 5 cuts it after "MKVLA", while 8 is
    // just enough, so the maximum itself is allowed. The C of the second entry does not count
    // towards it. With a maximum of 0 the first residue is already too many.
    const std::string bytes = ">t\nMKVL\nAAGG\n>u\nC\n";
    const sequence_read cut = read_bytes(bytes, source_kind::named_file, 5);
    EXPECT_EQ(cut.status, read_too_long);
    EXPECT_EQ(cut.residues, "MKVLA");
    EXPECT_EQ(read_bytes(bytes, source_kind::named_file, 8).status, read_ok);
    EXPECT_EQ(read_bytes(bytes, source_kind::named_file, 0).status, read_too_long);

    const sequence_read huge = read_bytes(std::string(40000, 'A'), source_kind::named_file, 1'000'000'000'000);
    EXPECT_EQ(huge.status, read_too_long);
    EXPECT_EQ(huge.residues.size(), static_cast<std::size_t>(max_stored_residues));
}

TEST(ReadFirstSequence, CopiesOnlyAfterASuccessfulRead) {
    test::temp_dir dir;
    const std::string name = (dir.path / "seq").string();
    console con;
    open_console(con);

    test::write_file(name, ">t\nmkv\n");
    // The filler shows which places a read has written: three residues replace three of the eight
    // characters and the rest stay.
    std::string destination = "zzzzzzzz";
    std::int64_t length = max_seq_len;
    read_first_sequence(con, name, destination, length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(destination, "mkvzzzzz");

    test::write_file(name, ">t\n" + std::string(7000, 'a'));
    // The length goes in as the maximum and comes out as the count, so it must be set again. Left
    // at 3, it would limit the second read to three residues.
    length = max_seq_len;
    read_first_sequence(con, name, destination, length);
    EXPECT_EQ(length, 0);
    // The failed read reports length 0 but leaves the destination alone, so it still holds the
    // residues of the first file.
    EXPECT_EQ(destination, "mkvzzzzz");
}

// EXPECT_EXIT runs the call in a child process and matches its error output against a regular
// expression, hence the escaped parentheses. The system's own reason must appear in the message.
TEST(ReadSequenceFileDeathTest, UnreadableFilesStopTheRun) {
    test::temp_dir dir;
    console con;
    open_console(con);
    const std::string missing = (dir.path / "missing").string();
    EXPECT_EXIT(read_sequence_file(con, missing, max_seq_len), testing::ExitedWithCode(fatal_exit_status),
                "cannot open file `" + missing + "' for reading \\(No such file or directory\\) \\(error #442 at");
    const std::string directory = dir.path.string();
    EXPECT_EXIT(read_sequence_file(con, directory, max_seq_len), testing::ExitedWithCode(fatal_exit_status),
                "cannot open file `" + directory + "' for reading \\(Is a directory\\) \\(error #442 at");
}

TEST(ReadSequenceFileDeathTest, Utf16TextStopsTheRun) {
    for (const std::string mark : {"\xFF\xFE", "\xFE\xFF"}) {
        // Half of these bytes are NULs, so the size of 8 must be given for the string to hold them
        // all. The same text follows both marks, so the mark alone has to cause the stop.
        const std::string utf16_fasta = mark + std::string(">\0t\0\n\0M\0", 8);
        for (const auto kind : test::both_sources) {
            // The message names the file or, for standard input, says "Input". The temporary
            // directory has a random name, so the pattern fixes only the end of the path.
            const std::string handle = kind == test::source_kind::named_file ? "file `.*seq'" : "Input";
            EXPECT_EXIT(test::read_bytes(utf16_fasta, kind), testing::ExitedWithCode(fatal_exit_status),
                        handle + " is UTF-16 text; save it as ASCII or UTF-8 \\(error #465 at [0-9a-f]+\\)")
                << test::source_name(kind);
        }
    }
}

}  // namespace
}  // namespace quilon
