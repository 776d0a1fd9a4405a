/*
 * Feeds small FASTA, EMBL and GenBank texts, plain or gzip-compressed, through the entry reader
 * and compares what comes back: status, id, description, residues and message. Inline texts pass
 * through a helper that writes them to a temporary file, since the reader is driven by a path;
 * fixture files are read directly, and the EMBL and GenBank ones are held against the FASTA
 * fixture. The items keep the order of the input, with skipped and failed entries among them, so
 * the tests check the item count before they index. The last test builds its inputs from a table
 * of headers, placed at the start of a file and late in the reader's first block.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "common/sequence_input.h"
#include "tools/common/entry_reading_support.h"
#include "tools/tool_test_support.h"

namespace quilon::tools {
namespace {

using test::fixture_path;

using test::read_all;
using test::read_item;
using test::write_gzip;

// The file is called "x", without an extension, so the layout has to be recognised from the text
// itself. The directory object stays in scope until read_all has returned its complete vector.
std::vector<read_item> read_text(const std::string& text) {
    const quilon::test::temp_dir dir;
    quilon::test::write_file(dir.path / "x", text);
    return read_all((dir.path / "x").string());
}

// Blank lines before the first header are passed over. In the first entry "mkv LLA 10\r" gives
// MKVLLA: letters go to upper case, while blanks, digits and the carriage return are dropped. The
// symbols of "*.-?_x" all stay.
TEST(ScanInput, FastaEntriesKeepWhatTheProgramKeeps) {
    const auto items = read_text(
        "\n  \n>sp|P1|A_HUMAN First protein\r\n"
        "mkv LLA 10\r\n"
        "*.-?_x\n"
        ">B\n"
        "GG#1\n"
        ">   \tC   spaced  header \n"
        "AC\n");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].status, entry_status::entry);
    EXPECT_EQ(items[0].entry.id, "sp|P1|A_HUMAN");
    EXPECT_EQ(items[0].entry.description, "First protein");
    EXPECT_EQ(items[0].entry.residues, "MKVLLA*.-?_X");
    EXPECT_EQ(items[1].entry.id, "B");
    EXPECT_EQ(items[1].entry.description, "");
    // From "GG#1" both the '#' and the digit are dropped, unlike the symbols kept in the first
    // entry.
    EXPECT_EQ(items[1].entry.residues, "GG");
    EXPECT_EQ(items[2].entry.id, "C");
    // Only the blanks before the id and those between id and description go; the double blank
    // inside the description and the one at its end stay.
    EXPECT_EQ(items[2].entry.description, "spaced  header ");
    EXPECT_EQ(items[2].entry.residues, "AC");
}

TEST(ScanInput, EmptyEntriesAreSkippedAndReadingGoesOn) {
    // The second entry has a sequence line, but "123 " leaves nothing once digits and blanks are
    // dropped, so it counts as empty just like the last one, which ends with its header.
    const auto items = read_text(">one\nAAA\n>two\n123 \n\n>\nCCC\n>last\n");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].entry.residues, "AAA");
    EXPECT_EQ(items[1].status, entry_status::skipped);
    EXPECT_NE(items[1].message.find(": entry 2 (two) holds no residues; skipped"), std::string::npos) << items[1].message;
    EXPECT_EQ(items[2].status, entry_status::entry);
    // The number counts skipped entries too: entry 2 was skipped and the nameless one is still 3.
    EXPECT_EQ(items[2].entry.id, "entry_3");  // a header without a name
    EXPECT_EQ(items[3].status, entry_status::skipped);
    EXPECT_NE(items[3].message.find("entry 4 (last) holds no residues"), std::string::npos);
}

// The result follows the order of names, not that of the file, so it can be compared index by
// index with the other layouts. A name that is not in the fixture adds nothing, hence the size
// check in the caller.
std::vector<sequence_entry> fasta_fixture_entries(const std::vector<std::string>& names) {
    const std::vector<read_item> all = read_all(test::proteins_fasta());
    std::vector<sequence_entry> picked;
    for (const std::string& name : names)
        for (const read_item& item : all)
            if (item.entry.id.ends_with("|" + name)) picked.push_back(item.entry);
    return picked;
}

TEST(ScanInput, MultiEntryEmblAndGenBank) {
    const std::vector<std::string> names = {"GLPA_HUMAN", "AQP1_HUMAN", "INS_HUMAN"};
    const std::vector<sequence_entry> fasta = fasta_fixture_entries(names);
    ASSERT_EQ(fasta.size(), 3u);
    // The descriptions differ by layout because each is taken as its file words it: the EMBL text
    // keeps "RecName: Full=" and the semicolon, the GenBank text its full stop. The residues must
    // be the same in all three.
    const std::vector<std::string> embl_descriptions = {"RecName: Full=Glycophorin-A;", "RecName: Full=Aquaporin-1;",
                                                        "RecName: Full=Insulin;"};
    const std::vector<std::string> genbank_descriptions = {"Glycophorin-A.", "Aquaporin-1.", "Insulin."};
    const auto embl = read_all(fixture_path("scan/proteins.embl"));
    const auto genbank = read_all(fixture_path("scan/proteins.gb"));
    ASSERT_EQ(embl.size(), 3u);
    ASSERT_EQ(genbank.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(embl[k].entry.id, names[k]);
        EXPECT_EQ(genbank[k].entry.id, names[k]);
        EXPECT_EQ(embl[k].entry.description, embl_descriptions[k]);
        EXPECT_EQ(genbank[k].entry.description, genbank_descriptions[k]);
        EXPECT_EQ(embl[k].entry.residues, fasta[k].residues) << names[k];
        EXPECT_EQ(genbank[k].entry.residues, fasta[k].residues) << names[k];
    }
}

TEST(ScanInput, FlatFileEdges) {
    // An EMBL entry ends at "//" or at the next ID line; an "ID" line with its accession
    // loses the semicolon; a GenBank entry without ORIGIN holds no residues.
    const auto embl = read_text("ID   X56734; SV 1; linear\nSQ   Sequence\n     acgt 4\nID   NEXT\nSQ   x\n  MM\n//\n\n");
    // Exactly two entries: the blank line after the last "//" does not start a third.
    ASSERT_EQ(embl.size(), 2u);
    EXPECT_EQ(embl[0].entry.id, "X56734");
    // The count at the end of "acgt 4" is dropped and the letters are raised, as in FASTA; the
    // same holds for the position number in the GenBank line "1 mk" below.
    EXPECT_EQ(embl[0].entry.residues, "ACGT");
    EXPECT_EQ(embl[1].entry.residues, "MM");
    const auto genbank = read_text("LOCUS       A 3 aa\nDEFINITION  none\n//\nLOCUS       B 2 aa\nORIGIN\n  1 mk\n//\n");
    ASSERT_EQ(genbank.size(), 2u);
    EXPECT_EQ(genbank[0].status, entry_status::skipped);
    EXPECT_EQ(genbank[1].entry.id, "B");
    EXPECT_EQ(genbank[1].entry.residues, "MK");
}

// Text that fits no layout gives one failed item. A file that is empty or holds only blanks is not
// a failure: it gives no items at all.
TEST(ScanInput, UnknownLayoutFails) {
    const auto items = read_text("\nMKVLLA\n");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].status, entry_status::failed);
    EXPECT_NE(items[0].message.find("not a FASTA, EMBL/UniProt or GenBank file"), std::string::npos);
    EXPECT_TRUE(read_text("").empty());
    EXPECT_TRUE(read_text("  \n\n").empty());
}

TEST(ScanInput, GzipInputGivesTheSameEntries) {
    const quilon::test::temp_dir dir;
    const std::string plain = quilon::test::read_file(test::proteins_fasta());
    const std::string gz = (dir.path / "proteins.fasta.gz").string();
    write_gzip(gz, plain);
    // Two gzip members one after the other read as one stream.
    const std::string twice = (dir.path / "twice.gz").string();
    quilon::test::write_file(twice, quilon::test::read_file(gz) + quilon::test::read_file(gz));

    const auto expected = read_all(test::proteins_fasta());
    const auto got = read_all(gz);
    const auto doubled = read_all(twice);
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_EQ(doubled.size(), 2 * expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(got[k].entry.id, expected[k].entry.id);
        EXPECT_EQ(got[k].entry.residues, expected[k].entry.residues);
        // Index k + expected.size() is the second member's copy of entry k, the part that would be
        // lost if reading stopped at the end of the first member.
        EXPECT_EQ(doubled[k + expected.size()].entry.residues, expected[k].entry.residues);
    }
}

TEST(ScanInput, TruncatedGzipIsAReadFailure) {
    const quilon::test::temp_dir dir;
    const std::string gz = (dir.path / "p.gz").string();
    write_gzip(gz, quilon::test::read_file(test::proteins_fasta()));
    const std::string whole = quilon::test::read_file(gz);
    quilon::test::write_file(gz, whole.substr(0, whole.size() / 2));
    // Entries decoded before the cut may come first, so only the last item has to be the failure.
    const auto items = read_all(gz);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().status, entry_status::failed);
    EXPECT_NE(items.back().message.find("p.gz: "), std::string::npos) << items.back().message;
}

TEST(ScanInput, AbsurdLengthIsRefusedAndReadingGoesOn) {
    const quilon::test::temp_dir dir;
    const std::string gz = (dir.path / "long.fa.gz").string();
    std::string content = ">huge\n";
    // One residue more than the limit, the smallest length that must be refused.
    content.append(static_cast<std::size_t>(most_entry_residues) + 1, 'A');
    content += "\n>small\nMKV\n";
    write_gzip(gz, content, "wb1");
    // Assigning a new string lets go of the huge buffer before the reader runs; clear() would
    // usually keep the capacity.
    content = std::string();
    const auto items = read_all(gz);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].status, entry_status::skipped);
    // The message gives the exact length, so the residues beyond the limit still have to be
    // counted, and the entry after them must be found.
    EXPECT_NE(items[0].message.find("(huge) has " + std::to_string(most_entry_residues + 1) + " residues, more than " +
                                    std::to_string(most_entry_residues) + "; skipped"),
              std::string::npos)
        << items[0].message;
    EXPECT_EQ(items[1].entry.residues, "MKV");
}

// An id keeps its first most_id_bytes bytes and says when it lost more; blanks before it,
// the mark of its layout and the ";" after an EMBL id do not count. Each header is read at
// the start of a file and again across the end of the reader's first block (256 KiB), where
// the line comes in two pieces.
struct id_row {
    const char* name;
    input_layout layout;
    std::string header;       // the entry's first line
    std::size_t kept;         // bytes of the word kept as the id
    bool cut;
    std::string description;  // for FASTA
};

// Builds the smallest complete entry of a layout, with all residues on one line. FASTA has no
// closing line; the other two need their sequence heading before the residues and "//" after them.
std::string entry_of(input_layout layout, const std::string& header, const std::string& residues) {
    if (layout == input_layout::fasta) return header + "\n" + residues + "\n";
    if (layout == input_layout::embl) return header + "\nSQ   x\n" + residues + "\n//\n";
    return header + "\nORIGIN\n" + residues + "\n//\n";
}

std::string entry_mark(input_layout layout) {
    if (layout == input_layout::fasta) return ">";
    return layout == input_layout::embl ? "ID   " : "LOCUS       ";
}

TEST(ScanInput, IdsKeepTheirFirst65535BytesAndSayWhenCut) {
    constexpr std::size_t most = most_id_bytes;
    // Longer than the limit by 4464 bytes, so first(most + 1) still gets all the bytes it asks
    // for.
    const std::string word(most + 4464, 'w');
    const auto first = [&word](std::size_t bytes) { return word.substr(0, bytes); };
    const std::vector<id_row> rows = {
        {"fasta at the limit", input_layout::fasta, ">" + first(most) + " a description", most, false, "a description"},
        {"fasta one byte beyond", input_layout::fasta, ">" + first(most + 1), most, true, ""},
        {"fasta far beyond", input_layout::fasta, ">" + word + " d", most, true, "d"},
        {"fasta after blanks", input_layout::fasta, ">  \t" + first(most) + "\r", most, false, ""},
        {"short fasta", input_layout::fasta, ">" + first(10) + "  two words\r", 10, false, "two words"},
        {"embl at the limit", input_layout::embl, "ID   " + first(most) + "; SV 1", most, false, ""},
        {"embl one byte beyond", input_layout::embl, "ID   " + first(most + 1) + ";", most, true, ""},
        {"genbank beyond", input_layout::genbank, "LOCUS       " + word + " 3 aa", most, true, ""},
    };
    constexpr std::size_t block = 1 << 18;
    for (const id_row& row : rows) {
        for (const bool across : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (across ? ", across the first block's end" : ""));
            std::string text;
            if (across) {
                // A first entry that ends 100 bytes before the block does.
                const std::string filler = entry_mark(row.layout) + "filler";
                // The empty entry gives the bytes that are not residues. For FASTA ">filler" and
                // two line ends make 9, so 262144 - 100 - 9 = 262035 residues bring the text to
                // 100 bytes before the block's end, and a header with a long id then runs over it.
                text = entry_of(row.layout, filler, std::string(block - 100 - entry_of(row.layout, filler, "").size(), 'A'));
                ASSERT_EQ(text.size(), block - 100);
            }
            text += entry_of(row.layout, row.header, "MKV");
            const auto items = read_text(text);
            ASSERT_EQ(items.size(), across ? 2u : 1u);
            // The row's entry is the last one in both placements, with or without the filler
            // before it.
            const sequence_entry& entry = items.back().entry;
            EXPECT_EQ(items.back().status, entry_status::entry);
            EXPECT_EQ(entry.id, first(row.kept));
            EXPECT_EQ(entry.id_cut, row.cut);
            EXPECT_EQ(entry.residues, "MKV");
            if (row.layout == input_layout::fasta) {
                EXPECT_EQ(entry.description, row.description);
            }
        }
    }
}

}  // namespace
}  // namespace quilon::tools
