// Reading in chunks (cut at entry boundaries and parsed on their own, large entries read
// whole) gives exactly what reading entry by entry gives; layout and compression changes
// inside a file stop it with a message naming the place.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "common/sequence_input.h"
#include "tools/common/entry_reading_support.h"
#include "tools/tool_test_support.h"

namespace quilon::tools {
namespace {

using test::read_all;
using test::read_item;
using test::write_gzip;

// The items are in file order, whichever way they were read. The two counts tell how the pieces
// arrived, so that a test can prove that both ways were really taken.
struct chunked_reading {
    std::vector<read_item> items;
    std::size_t chunks = 0;
    std::size_t whole_entries = 0;
};

chunked_reading read_in_chunks(const std::string& path) {
    entry_reader reader;
    std::string error;
    EXPECT_TRUE(open_entry_reader(reader, path, 0, error)) << error;
    chunked_reading reading;
    // A piece is the end, one entry already parsed because it is too large for a chunk, or a chunk
    // of raw bytes that still has to be parsed.
    for (;;) {
        input_piece piece = next_input_piece(reader);
        if (piece.kind == piece_kind::end) return reading;
        if (piece.kind == piece_kind::entry) {
            ++reading.whole_entries;
            reading.items.push_back({piece.result.status, std::move(piece.entry), piece.result.message});
            // A failure is kept as the last item and nothing is read behind it; the tests below
            // look for it at the back of the list.
            if (piece.result.status == entry_status::failed) return reading;
            continue;
        }
        ++reading.chunks;
        EXPECT_LE(piece.chunk.bytes.size(), most_chunk_bytes + chunk_bytes);
        entry_reader chunk;
        // The chunk is moved into a reader of its own, which appends to the same list. A false
        // result from read_entries ends the whole reading, not just this chunk.
        open_chunk_reader(chunk, std::move(piece.chunk));
        if (!test::read_entries(chunk, reading.items)) return reading;
    }
}

// Writes count characters drawn from letters, with a line end after every width of them and after
// the last: 130 at width 60 give lines of 60, 60 and 10. A count of 0 gives no line at all. Blanks
// and digits in letters count too, so the residues can be far fewer than count.
std::string residue_lines(std::mt19937& random, std::size_t count, std::size_t width, const std::string& letters) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        text += letters[random() % letters.size()];
        if ((k + 1) % width == 0 || k + 1 == count) text += '\n';
    }
    return text;
}

// Entries of every size around the chunk sizes: small ones, unnamed ones, empty ones, some
// larger than a chunk, one too large for a chunk and one beyond the residue limit.
std::string varied_fasta() {
    // The fixed seed gives the same text on every run, so a failure can be repeated. Taking the
    // remainder of the raw generator value, rather than using a standard distribution, keeps the
    // text equal across standard libraries too.
    std::mt19937 random(7);
    std::string text = "\n \n";
    const std::vector<std::size_t> sizes = {0, 1, 300, chunk_bytes - 40, 5, chunk_bytes + 3, 700,
                                            2 * most_chunk_bytes + 5000, 60, static_cast<std::size_t>(most_entry_residues) + 10,
                                            2, most_chunk_bytes - 100, 44};
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            // Entries 3 and 8 of each round are unnamed. The named ones end their header with
            // "\r\n" and hold a second ">" inside it, which must not be taken for the start of an
            // entry when a chunk is cut.
            text += (k % 5 == 3) ? ">\n" : ">p" + std::to_string(round) + "_" + std::to_string(k) + " protein > " +
                                                std::to_string(sizes[k]) + "\r\n";
            text += residue_lines(random, sizes[k], k % 2 == 0 ? 60 : 1000, "ACDEFGHIKLMNPQRSTVWYacd*-");
        }
        // Read whole, and within the residue limit: most of its bytes are blanks and digits.
        text += ">spaced\n" + residue_lines(random, 3 * most_chunk_bytes, 80, "ACDE 1234  ");
        // Many entries of 50 to 449 residues, so that chunks also hold long runs of whole entries.
        for (std::size_t k = 0; k < 2000; ++k) text += ">s" + std::to_string(k) + "\n" + residue_lines(random, 50 + random() % 400, 60, "LIVKRDE");
    }
    return text;
}

std::string varied_embl() {
    std::mt19937 random(11);
    std::string text;
    for (std::size_t k = 0; k < 3000; ++k) {
        // Entry 1500 alone is larger than a chunk. The size counts blanks too, and the letters
        // below hold more blanks than residues.
        const std::size_t size = k == 1500 ? 2 * most_chunk_bytes : 30 + random() % 900;
        text += "ID   E" + std::to_string(k) + "; SV 1\nDE   entry " + std::to_string(k) + "\nSQ   Sequence\n";
        text += residue_lines(random, size, 60, "mkvl      ");
        // Every seventh entry lacks its "//", so the next ID line has to end it. At k = 0, 77 and
        // so on the XX line also follows such an unfinished entry.
        if (k % 7 != 0) text += "//\n";
        if (k % 11 == 0) text += "XX   junk between entries\n";
    }
    return text;
}

// Long header lines, so that many of them are split between two reads; entries named by
// their number and entries without residues, whose messages carry it.
std::string numbered_fasta() {
    std::string text;
    for (std::size_t k = 1; k <= 20000; ++k) {
        // Counting from 1 makes k the number of the entry in the file. Every 50th entry has no
        // name and every 70th no residues, so a chunk that lost count of the entries before it
        // would give wrong names or messages.
        if (k % 50 == 0) text += ">\n";
        else text += ">p" + std::to_string(k) + " " + std::string(100 + k % 97, 'h') + "\n";
        if (k % 70 != 0) text += "MKVLLAVLLA\n";
    }
    return text;
}

TEST(SequenceChunks, ChunksGiveWhatEntryByEntryReadingGives) {
    const quilon::test::temp_dir dir;
    for (const auto& [name, content] : {std::pair<std::string, std::string>{"varied.fasta", varied_fasta()},
                                        {"varied.embl", varied_embl()},
                                        {"numbered.fasta", numbered_fasta()},
                                        {"no_line_end.fasta", ">a\nMKV\n>b\nMKVLLA"},
                                        {"blank.fasta", "\n\n   \n"}}) {
        const std::string path = (dir.path / name).string();
        quilon::test::write_file(path, content);
        const std::string gz = path + ".gz";
        write_gzip(gz, content, "wb1");
        // The plain file read entry by entry is the yardstick for both the plain and the
        // compressed file read in chunks.
        const std::vector<read_item> expected = read_all(path);
        for (const std::string& file : {path, gz}) {
            const chunked_reading got = read_in_chunks(file);
            // Must stop the test on a mismatch, since the loop below indexes got.items by the
            // expected count.
            ASSERT_EQ(got.items.size(), expected.size()) << file;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                read_item want = expected[k];
                // Messages begin with the path of the file read, so the plain path in the expected
                // one is exchanged for the ".gz" path before comparing.
                if (file == gz) {
                    const std::size_t at = want.message.find(path);
                    if (at != std::string::npos) want.message.replace(at, path.size(), gz);
                }
                EXPECT_TRUE(got.items[k] == want) << file << " item " << k << ": " << got.items[k].entry.id << " "
                                                  << got.items[k].message;
            }
            if (name.starts_with("varied")) {  // these hold entries too large for a chunk
                // Equal items alone would not show that the file was cut up; these counts do.
                EXPECT_GT(got.chunks, 4u) << file;
                EXPECT_GE(got.whole_entries, 1u) << file;
            }
        }
    }
}

TEST(SequenceChunks, EntriesTooLargeForAChunkAreReadWholeAndNumbered) {
    const quilon::test::temp_dir dir;
    const std::string path = (dir.path / "large.fasta").string();
    std::string content = ">small\nMKV\n>\n";
    // Each line is 100 bytes with 30 residues, so the entry takes about twice most_chunk_bytes but
    // holds less than a third of that in residues.
    for (std::size_t k = 0; k < 2 * most_chunk_bytes / 100; ++k) content += std::string(30, 'L') + std::string(69, ' ') + "\n";
    content += ">\nAAA\n>huge\n";
    // Runs one line past the limit. The total is most_entry_residues + 100, as the message below
    // expects, only while the limit is a multiple of 100: a limit of 250 would give 300, not 350.
    for (std::int64_t k = 0; k <= most_entry_residues; k += 100) content += std::string(100, 'W') + std::string(50, ' ') + "\n";
    content += ">last\nMM\n";
    quilon::test::write_file(path, content);
    const chunked_reading got = read_in_chunks(path);
    ASSERT_EQ(got.items.size(), 5u);
    EXPECT_EQ(got.items[1].entry.id, "entry_2");
    EXPECT_EQ(got.items[1].entry.residues, std::string(30 * (2 * most_chunk_bytes / 100), 'L'));
    EXPECT_EQ(got.items[2].entry.id, "entry_3");
    // An oversized entry is skipped but still reported and counted, and reading goes on with the
    // entry after it.
    EXPECT_EQ(got.items[3].status, entry_status::skipped);
    EXPECT_EQ(got.items[3].message, path + ": entry 4 (huge) has " + std::to_string(most_entry_residues + 100) +
                                        " residues, more than " + std::to_string(most_entry_residues) + "; skipped");
    EXPECT_EQ(got.items[4].entry.residues, "MM");
    EXPECT_EQ(got.whole_entries, 2u);
}

// ---- a file that changes its layout or compression ------------------------------------

struct stop_case {
    // Also the name of the file written, and the key by which the test picks out the case whose
    // offset it computes.
    std::string name;
    std::string content;
    std::size_t entries_before;  // entries read before the stop
    std::string message;         // after "<file>"
};

// The bytes are read back before the temporary folder goes out of scope and is deleted.
std::string gzip_bytes(const std::string& content) {
    const quilon::test::temp_dir dir;
    const std::string path = (dir.path / "x.gz").string();
    write_gzip(path, content, "wb1");
    return quilon::test::read_file(path);
}

std::string long_fasta(std::size_t entries) {
    std::string text;
    for (std::size_t k = 0; k < entries; ++k) text += ">e" + std::to_string(k) + "\n" + std::string(600, 'A') + "\n";
    return text;
}

std::vector<stop_case> stop_cases() {
    const std::string bzip2_start = std::string("BZh91AY&SY") + '\x4e' + '\xec';
    const std::string many = long_fasta(1000);  // 1000 entries, 2 lines each
    return {
        {"embl_in_fasta", ">a\nMKV\nID   X; SV 1\nSQ   x\n  MKV\n//\n", 1,
         ", line 3: an EMBL/UniProt entry inside a FASTA file; the rest is not read"},
        {"genbank_in_fasta", ">a\nMKV\n>b\nMM\nLOCUS       B 2 aa\nORIGIN\n 1 mm\n//\n", 2,
         ", line 5: a GenBank entry inside a FASTA file; the rest is not read"},
        {"fasta_in_embl", "ID   A\nSQ   x\n  MM\n//\n>b\nMKV\n", 1,
         ", line 5: a FASTA entry inside an EMBL/UniProt file; the rest is not read"},
        {"fasta_in_embl_sequence", "ID   A\nSQ   x\n  MM\n>b\nMKV\n", 1,
         ", line 4: a FASTA entry inside an EMBL/UniProt file; the rest is not read"},
        {"embl_in_genbank", "LOCUS       A\nORIGIN\n 1 mm\n//\nID   B\nSQ\n", 1,
         ", line 5: an EMBL/UniProt entry inside a GenBank file; the rest is not read"},
        {"embl_after_many_chunks", many + "ID   X\n", 1000,
         ", line 2001: an EMBL/UniProt entry inside a FASTA file; the rest is not read"},
        {"gzip_after_plain", many + gzip_bytes(">z\nMKV\n"), 1000,
         ", line 2001 (byte " + std::to_string(many.size()) +
             "): gzip-compressed data inside the input; the rest is not read"},
        {"gzip_glued_to_a_line", ">a\nMKV" + gzip_bytes(">z\nMKV\n"), 1,
         ", line 2 (byte 6): gzip-compressed data inside the input; the rest is not read"},
        {"bzip2_after_plain", ">a\nMKV\n" + bzip2_start, 1,
         ", line 3 (byte 7): bzip2-compressed data inside the input; the rest is not read"},
        {"xz_after_plain", ">a\nMKV\n" + std::string("\xfd" "7zXZ\0\0\x04", 8), 1,
         ", line 3 (byte 7): xz-compressed data inside the input; the rest is not read"},
        {"plain_after_gzip", gzip_bytes(">a\nMKV\n") + ">b\nMKV\n", 1,
         ": byte 27: data that is not gzip-compressed follows the gzip-compressed data; the rest is not read"},
    };
}

TEST(SequenceChunks, ALayoutOrCompressionChangeStopsTheFile) {
    const quilon::test::temp_dir dir;
    for (const stop_case& c : stop_cases()) {
        const std::string path = (dir.path / c.name).string();
        quilon::test::write_file(path, c.content);
        std::string message = path + c.message;
        // Compressed sizes can differ between zlib builds, so the 27 of the table is replaced.
        // Searching from position 2 passes over the leading colon and finds the one behind the
        // number, which keeps the rest of the message.
        if (c.name == "plain_after_gzip") {
            // The offset is the compressed size of the first member.
            message = path + ": byte " + std::to_string(gzip_bytes(">a\nMKV\n").size()) + c.message.substr(c.message.find(':', 2));
        }
        for (const bool chunked : {false, true}) {
            const std::vector<read_item> items = chunked ? read_in_chunks(path).items : read_all(path);
            // One item more than the entries before the stop: the failure itself, with nothing
            // after it.
            ASSERT_EQ(items.size(), c.entries_before + 1) << c.name << (chunked ? " in chunks" : "") << " "
                                                          << items.back().message;
            for (std::size_t k = 0; k < c.entries_before; ++k) EXPECT_EQ(items[k].status, entry_status::entry) << c.name;
            EXPECT_EQ(items.back().status, entry_status::failed) << c.name;
            EXPECT_EQ(items.back().message, message) << c.name << (chunked ? " in chunks" : "");
        }
    }
}

struct refused_case {
    std::string name;
    std::string content;
    std::string message;  // after "<file>: "
};

TEST(SequenceChunks, OtherCompressionsAreNamedAndRefused) {
    const quilon::test::temp_dir dir;
    // The lengths are given because a string built from a literal alone would end at its first
    // zero byte, cutting the xz mark to 5 bytes.
    const std::vector<refused_case> cases = {
        {"x.bz2", std::string("BZh91AY&SY\x01\x02", 12), "bzip2-compressed input is not supported; decompress it first"},
        {"empty.bz2", std::string("BZh9\x17rE8P\x90\0\0\0\0", 14), "bzip2-compressed input is not supported; decompress it first"},
        {"x.xz", std::string("\xfd" "7zXZ\0\0\x04\xe6\xd6\xb4\x46", 12), "xz-compressed input is not supported; decompress it first"},
        {"x.zst", std::string("\x28\xb5\x2f\xfd\x24\x00", 6), "zstd-compressed input is not supported; decompress it first"},
        {"x.lz4", std::string("\x04\x22\x4d\x18\x64\x40", 6), "lz4-compressed input is not supported; decompress it first"},
    };
    for (const refused_case& c : cases) {
        const std::string path = (dir.path / c.name).string();
        quilon::test::write_file(path, c.content);
        entry_reader reader;
        std::string error;
        // Refused at opening, before any entry is read, unlike a mark found further inside a file.
        EXPECT_FALSE(open_entry_reader(reader, path, 0, error)) << c.name;
        EXPECT_EQ(error, path + ": " + c.message);
    }
    // Text that merely begins like a mark is read as text.
    const std::string path = (dir.path / "bzh.fasta").string();
    // Shares the four characters "BZh9" with the bzip2 cases above, so these alone must not
    // decide.
    quilon::test::write_file(path, "BZh9 is no bzip2\n");
    entry_reader reader;
    std::string error;
    EXPECT_TRUE(open_entry_reader(reader, path, 0, error)) << error;
}

TEST(SequenceChunks, TruncatedGzipNamesTheFile) {
    const quilon::test::temp_dir dir;
    const std::string path = (dir.path / "cut.fasta.gz").string();
    const std::string whole = gzip_bytes(long_fasta(3000));
    // How many entries come out of the first half depends on the compression, so only the last
    // item is checked.
    quilon::test::write_file(path, whole.substr(0, whole.size() / 2));
    for (const bool chunked : {false, true}) {
        const std::vector<read_item> items = chunked ? read_in_chunks(path).items : read_all(path);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().status, entry_status::failed);
        EXPECT_EQ(items.back().message, path + ": the gzip-compressed data is cut short (the file is truncated)");
    }
}

}  // namespace
}  // namespace quilon::tools
