// The layout readers: where each body starts and ends, what its title is, and the entries
// that hold no residues.
#include <string>

#include <gtest/gtest.h>

#include "sequence/entry_reading_internal.h"
#include "sequence/sequence_source.h"

namespace quilon {
namespace {

using test::both_sources;
using test::read_bytes;
using test::source_name;

// kept_part is the piece of the ending line that still belongs to the body; it is empty when the
// line does not end the entry.
struct end_case {
    end_test test;
    const char* line;
    bool ends;
    const char* kept_part;
};

// IG ends at a digit anywhere and keeps the whole line, digit included. Strider ends at "//"
// anywhere in the line, while GenBank's LOCUS must stand at the very start. For NBRF a "*" counts
// before a leading ">", so ">AB*" keeps ">AB" while ">AB" keeps nothing. EMBL needs "ID" with
// three blanks and does not stop at "//". The grouped layout ends at a line without a leading
// blank, an empty one included.
const end_case end_cases[] = {
    {ig_end, "MKV", false, ""},
    {ig_end, "MK1V", true, "MK1V"},
    {ig_end, "2", true, "2"},
    {strider_end, "AC//GT", true, ""},
    {strider_end, "AC/GT", false, ""},
    {genbank_end, "LOCUS", true, ""},
    {genbank_end, " LOCUS", false, ""},
    {genbank_end, "  //", true, ""},
    {nbrf_end, "AC*GT*", true, "AC"},
    {nbrf_end, ">AB*", true, ">AB"},
    {nbrf_end, ">AB", true, ""},
    {nbrf_end, "A>B", false, ""},
    {fasta_end, ">", true, ""},
    {fasta_end, "A*", false, ""},
    {embl_end, "ID   Y", true, ""},
    {embl_end, "ID  Y", false, ""},
    {embl_end, "//", false, ""},
    {parenthesis_end, "(y", true, ""},
    {parenthesis_end, " (y", false, ""},
    {grouped_end, " GHI", false, ""},
    {grouped_end, "next", true, ""},
    {grouped_end, "", true, ""},
};

TEST(EndTests, EachLayoutEndsItsEntry) {
    for (const end_case& c : end_cases) {
        // The test function is called on a single line, so its answer cannot depend on the lines
        // before it.
        const entry_end end = c.test(c.line);
        EXPECT_EQ(end.ends, c.ends) << "'" << c.line << "'";
        EXPECT_EQ(end.kept_part, c.kept_part) << "'" << c.line << "'";
    }
}

// bytes is the whole file content, and the other fields are what reading it must give.
// entries_seen is 0 only in the IG cases that reach no body.
struct reader_case {
    const char* what;
    std::string bytes;
    int format_code;
    std::string title;
    std::string residues;
    int entries_seen;
};

// Longer than the 255 bytes a title may have, so the cut shows.
const std::string long_text(300, 'T');

// Titles are cut out by column: GenBank's starts at character 13, so "LOCUS A" has none; NBRF's
// starts at 5, the parenthesis layout's at 7, and Strider's right after the first character, which
// turns "MKV" into "KV". In IG, "MK1V" ends the body but is still used, and its digit is dropped,
// giving "MKV". Digits, blanks, "/" and ">" do not count as residues, so the GCG body gives
// "MKVxGG", while FASTA keeps a "*".
const reader_case reader_cases[] = {
    {"IG takes the ending line without its digit", "; comment\nMYSEQ\nMKV\nLLA1\n", layout_ig, "MYSEQ", "MKVLLA", 1},
    {"IG skips empty and comment lines before the title", ";a\n\n;b\nT\nMKV2\nGG\n", layout_ig, "T", "MKV", 1},
    {"IG runs to the end without a terminator", "; c\nT\nMKV\nLLA\n", layout_ig, "T", "MKVLLA", 1},
    {"IG's last line without a line end is taken once", "; c\nT\nMKV\nLLA", layout_ig, "T", "MKVLLA", 1},
    {"IG ends at a digit inside the sequence", "; c\nT\nMK1V\nLLA\n", layout_ig, "T", "MKV", 1},
    {"IG without a title line", "; c\n;d\n", layout_ig, "", "", 0},
    {"IG whose title line is the last line", "; c\nT\n", layout_ig, "", "", 0},
    {"GenBank sequence lines", "LOCUS       ABC\nDEFINITION  d\nORIGIN\n        1 gatcctccat atacaacggt\n//\nGG\n",
     layout_genbank, "ABC", "gatcctccatatacaacggt", 1},
    {"GenBank ends at the next LOCUS", "LOCUS       A\nORIGIN\nMKV\nLOCUS       B\nORIGIN\nGG\n", layout_genbank,
     "A", "MKV", 1},
    {"GenBank without ORIGIN", "LOCUS       A\nMKV\n", layout_genbank, "A", "", 1},
    {"GenBank title of a short LOCUS line", "LOCUS A\nORIGIN\nMKV\n", layout_genbank, "", "MKV", 1},
    {"NBRF drops the description and stops at '*'", ">DL;X\nsome description\nACGT\nAC*GG\nTT\n", layout_nbrf, "X",
     "ACGTAC", 1},
    {"NBRF without '*' ends at '>'", ">DL;X\nd\nACGT\n>DL;Y\nd\nGG*\n", layout_nbrf, "X", "ACGT", 1},
    {"FASTA ends at the next '>'", ">sp X\nMKV\nLLA\n>next\nGGG\n", layout_fasta, "sp X", "MKVLLA", 1},
    {"FASTA keeps a final '*'", ">x\nMKV*\n", layout_fasta, "x", "MKV*", 1},
    {"EMBL body after the SQ line", "ID   X\nXX\nSQ   Sequence\n     MKV AAG\n//\n", layout_embl, "X", "MKVAAG", 1},
    {"EMBL runs past '//' to the next ID", "ID   X\nSQ   S\nMKV\n//\nGG\nID   Y\nSQ   S\nTT\n", layout_embl, "X",
     "MKVGG", 1},
    {"EMBL without SQ", "ID   X\nMKV\n", layout_embl, "X", "", 1},
    {"Strider title and body", "; from Strider\n; DNA sequence x\n;\nACGT\n//\nGG\n", layout_strider,
     " DNA sequence x", "ACGT", 1},
    {"Strider body without comment lines", "; Strider\n;title\nMKV\n//\n", layout_strider, "title", "MKV", 1},
    // At least one line is read after the title line: when the title line is the last one,
    // that is the empty line at the end of the file, and the body holds nothing.
    {"Strider ending with its title line", "; Strider\nMKV\n", layout_strider, "KV", "", 1},
    {"Strider ending with its unfinished title line", "; Strider\nMKV", layout_strider, "KV", "", 1},
    {"Strider ending within its comment lines", "; Strider\n; t\n; c", layout_strider, " t", "c", 1},
    {"grouped body to a line without a leading blank", "title\n ABC DEF\n GHI\nnext\n JKL\n", layout_grouped,
     "title", "ABCDEFGHI", 1},
    {"grouped body ends at an empty line", "title\n ABC\n\n DEF\n", layout_grouped, "title", "ABC", 1},
    {"GCG takes every line after the signature", "header\nX  Length: 3  Check: 12  ..\n\n       1  MKV\n//\n>x\nGG\n",
     layout_gcg, "X  Length: 3  Check: 12  ..", "MKVxGG", 1},
    {"parenthesis title and body", "(x\n12345 title\nMKV\nLLA\n(y\nGG\n", layout_parenthesis, "title", "MKVLLA", 1},
    {"parenthesis title line too short", "(x\nabc\nMKV\n", layout_parenthesis, "", "MKV", 1},
    // A file that ends right after the deciding line holds no residues, except in the
    // grouped layout, whose deciding line is the first body line.
    {"FASTA header alone", ">t", layout_fasta, "t", "", 1},
    {"NBRF header alone", ">DL;t\n", layout_nbrf, "t", "", 1},
    {"EMBL header alone", "ID   t", layout_embl, "t", "", 1},
    {"GenBank header alone", "LOCUS       t\n", layout_genbank, "t", "", 1},
    {"parenthesis header alone", "(t", layout_parenthesis, "", "", 1},
    {"Strider header alone", "; Strider MKV\n", layout_strider, "", "", 1},
    {"GCG signature alone", "MKV Check: ..", layout_gcg, "MKV Check: ..", "", 1},
    {"grouped title and one line", "title\n ABC", layout_grouped, "title", "ABC", 1},
    {"a FASTA title is cut to 255 bytes", ">" + long_text + "\nMKV\n", layout_fasta, long_text.substr(0, 255), "MKV", 1},
    {"a GenBank title is cut to 255 bytes", "LOCUS       " + long_text + "\nORIGIN\nMKV\n", layout_genbank,
     long_text.substr(0, 255), "MKV", 1},
    {"a GCG title is cut to 255 bytes", long_text + " Check: ..\nMKV\n", layout_gcg, long_text.substr(0, 255), "MKV", 1},
};

TEST(FormatReaders, BodiesTitlesAndEmptyEntries) {
    for (const reader_case& c : reader_cases) {
        // Each case runs through both kinds of source with the same expected values, so the result
        // must not depend on how the bytes are delivered.
        for (const auto kind : both_sources) {
            // The trace names case and source, because the checks below print only the differing
            // values.
            SCOPED_TRACE(std::string(c.what) + " through " + source_name(kind));
            const sequence_read read = read_bytes(c.bytes, kind);
            // An entry without residues, or even a file without an entry, is still a successful
            // read; callers have to look at residues and entries_seen.
            EXPECT_EQ(read.status, read_ok);
            // The layout is recognized from the bytes alone, so this also checks that each sample
            // is taken for the intended format.
            EXPECT_EQ(read.format_code, c.format_code);
            EXPECT_EQ(read.entry_title, c.title);
            EXPECT_EQ(read.residues, c.residues);
            EXPECT_EQ(read.entries_seen, c.entries_seen);
        }
    }
}

}  // namespace
}  // namespace quilon
