// Files written by real sequence writers (readseq, EMBOSS seqret and backtranseq) from three
// real proteins, each read by name and through standard input. Where a layout rule makes
// the loaded residues differ from the true sequence, the expected residues show the rule.
#include <string>

#include <gtest/gtest.h>

#include "sequence/sequence_file.h"
#include "sequence/sequence_source.h"

namespace quilon {
namespace {

using test::both_sources;
using test::fixture_bytes;
using test::read_bytes;
using test::source_name;

const std::string cox9 = "MTIAPITGTIKRRVIMDIVLGFSLGGVMASYWWWGFHMDKINKREKFYAELAERKKQEN";
const std::string atp8 = "MPQLDTSTWLTMILSMFLTLFIIFQLKVSKHNFYHNPELTPTKMLKQNTPWETKWTKIYLPLLLPL";
const std::string lhb = "MAEVKQESLSGITEGEAKEFHKIFTSSILVFFGVAAFAHLLVWIWRPWVPGPNGYSALETLTQTLTYLS";
// backtranseq's coding of COX9_YEAST: a nucleic sequence, which readseq writes as '>DL;'.
const std::string cox9_dna =
    "ATGACCATCGCCCCCATCACCGGCACCATCAAGAGGAGGGTGATCATGGACATCGTGCTGGGCTTCAGCCTGGGCGGCGTGATGGCC"
    "AGCTACTGGTGGTGGGGCTTCCACATGGACAAGATCAACAAGAGGGAGAAGTTCTACGCCGAGCTGGCCGAGAGGAAGAAGCAGGAGAAC";

// The residue characters of the readseq names '6hu9_i|P07255|COX9_YEAST' and so on, and
// of their ten-character Phylip cuts.
const std::string cox9_name = "hu_iPCOX_YEAST";
const std::string atp8_name = "ziu_PATP_BOVIN";
const std::string lhb_name = "wrg_AQRQLHB_RHORT";

std::string head(const std::string& s) { return s.substr(0, 50); }
std::string tail(const std::string& s) { return s.substr(50); }

struct writer_case {
    const char* fixture;
    int format_code;
    std::string title;
    std::string residues;
};

const writer_case writer_cases[] = {
    {"readseq_ig.txt", layout_ig, "6hu9_i|P07255|COX9_YEAST", cox9},
    {"seqret_ig.txt", layout_ig, "COX9_YEAST", cox9},
    // mase has no '1' or '2' terminator: the first entry runs to the end of the file and
    // takes the later entries with the letters of their name lines.
    {"seqret_mase.txt", layout_ig, "COX9_YEAST", cox9 + "ATP_BOVIN" + atp8 + "LHB_RHORT" + lhb},
    {"readseq_genbank.txt", layout_genbank, "6hu9_i|P07255|COX9_YEAST       59 bp", cox9},
    {"seqret_genbank.txt", layout_genbank, "COX9_YEAST                59 bp    DNA     linear   UNC 18-DEC-2026",
     cox9},
    {"readseq_nbrf_dna.txt", layout_nbrf, "COX9_YEAST", cox9_dna},
    // Protein NBRF/PIR entries begin with '>P1;', which is FASTA: the description line
    // and the closing '*' become residues.
    {"readseq_nbrf_protein.txt", layout_fasta, "P1;6hu9_i|P07255|COX9_YEAST",
     cox9_name + "basesAEAchecksum." + cox9 + "*"},
    {"seqret_nbrf.txt", layout_fasta, "P1;COX9_YEAST", "bases" + cox9 + "*"},
    {"readseq_embl.txt", layout_embl, "6hu9_i|P07255|COX9_YEAST", cox9},
    {"seqret_swiss.txt", layout_embl, "COX9_YEAST              Reviewed;          59 AA.", cox9},
    {"readseq_gcg.txt", layout_gcg, "    6hu9_i|P07255|COX9_YEAST  Length: 59  (today)  Check: 5453  ..", cox9},
    // GCG takes every line after the first signature line: seqret's later entries come
    // with the residue characters of their header and signature lines.
    {"seqret_gcg.txt", layout_gcg, "COX9_YEAST  Length: 59  Type: P  Check: 5453 ..",
     cox9 + "AA_SEQUENCE." + "ATP_BOVINLengthTypePCheck.." + atp8 + "AA_SEQUENCE." + "LHB_RHORTLengthTypePCheck.." +
         lhb},
    // An MSF header holds '..' and 'Check:', so the alignment is read as GCG, name lines
    // and interleaved blocks included.
    {"readseq_msf.txt", layout_gcg, " msf.readseq  MSF: 69  Type: N  December 18, 2026  13:39  Check: 1696 ..",
     "Name" + cox9_name + "LenCheckWeight." + "Name" + atp8_name + "LenCheckWeight." + "Name" + lhb_name +
         "LenCheckWeight." + cox9_name + head(cox9) + atp8_name + head(atp8) + lhb_name + head(lhb) + cox9_name +
         tail(cox9) + atp8_name + tail(atp8) + lhb_name + tail(lhb)},
    {"readseq_strider.txt", layout_strider,
     " DNA sequence  6hu9_i|P07255|COX9_YEAST, 59 bases, 868AEA28 checksum.", cox9},
    {"seqret_strider.txt", layout_strider, " DNA sequence  COX9_YEAST, 59 bases", cox9},
    {"readseq_fitch.txt", layout_grouped, "6hu9_i|P07255|COX9_YEAST, 59 bases, 868AEA28 checksum.", cox9},
    {"seqret_fitch.txt", layout_grouped, "COX9_YEAST, 59 bases", cox9},
    {"readseq_fasta.txt", layout_fasta, "6hu9_i|P07255|COX9_YEAST, 59 bases, 868AEA28 checksum.", cox9},
    {"seqret_fasta.txt", layout_fasta, "COX9_YEAST P07255", cox9},
    {"source.fasta", layout_fasta, "6hu9_i|P07255|COX9_YEAST", cox9},
    {"backtranseq_cox9.fasta", layout_fasta, "COX9_YEAST P07255", cox9_dna},
    {"handmade_parenthesis.txt", layout_parenthesis, "ATP8_BOVIN P03929", atp8},
    {"readseq_raw.txt", layout_plain, head(cox9) + "  [Unknown form]", cox9},
    // The plain layout has no entries: every sequence of the file is one.
    {"seqret_plain.txt", layout_plain, head(cox9) + "  [Unknown form]", cox9 + atp8 + lhb},
    {"seqret_staden.txt", layout_plain, "<COX9_YEAST---->  [Unknown form]",
     "COX_YEAST----" + cox9 + "ATP_BOVIN----" + atp8 + "LHB_RHORT----" + lhb},
    // Phylip falls to the plain layout: names, interleaved blocks, and readseq's cut of
    // every sequence to the shortest length.
    {"readseq_phylip.txt", layout_plain, " 3 59  [Unknown form]",
     "hu_iP" + head(cox9) + "ziu_P" + head(atp8) + "wrg_AQR" + head(lhb) + tail(cox9) + atp8.substr(50, 9) +
         lhb.substr(50, 9)},
    {"seqret_jackknifernon.txt", layout_plain, "' Written by EMBOSS 18/12/26   [Unknown form]",
     "WrittenbyEMBOSS" + std::string("COX_YEAST") + cox9 + "ATP_BOVIN" + atp8 + "LHB_RHORT" + lhb},
};

TEST(WriterFixtures, EachLayoutLoadsItsFirstEntry) {
    for (const writer_case& c : writer_cases) {
        const std::string bytes = fixture_bytes(c.fixture);
        for (const auto kind : both_sources) {
            SCOPED_TRACE(std::string(c.fixture) + " through " + source_name(kind));
            const sequence_read read = read_bytes(bytes, kind);
            EXPECT_EQ(read.status, read_ok);
            EXPECT_EQ(read.format_code, c.format_code);
            EXPECT_EQ(read.entry_title, c.title);
            EXPECT_EQ(read.residues, c.residues);
            EXPECT_EQ(read.entries_seen, 1);
        }
    }
}

}  // namespace
}  // namespace quilon
