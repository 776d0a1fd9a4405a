// The bytes of every output format for two hand-made predictions: a membrane protein
// whose two model helices share end residues, and a protein without any candidate.
#include <gtest/gtest.h>

#include "common/prediction_formats.h"
#include "prediction/correspondence.h"
#include "common/text_escaping.h"
#include "common/topology_regions.h"

namespace quilon::tools {
namespace {

helix make_helix(std::int32_t center, std::int32_t from, std::int32_t core_start, std::int32_t to,
                 std::int32_t core_end, std::int32_t score, bool is_io) {
    helix h;
    h.center = center;
    h.from_pos = from;
    h.core_start = core_start;
    h.to_pos = to;
    h.core_end = core_end;
    h.score = score;
    h.is_io = is_io;
    return h;
}

// io: A1 (significant), A2 (below 500); oi: B1, B2. A1 pairs with B1 (A1 leads by 100:
// "+"); A2's core starts after B2's core ends, so both stand alone ("++"). The model with
// the N-terminus inside takes A1 then B2 (whose ends overlap A1's at 26-27), total 2100;
// the other takes B1 alone, 1100: inside is strongly preferred, the counts differ.
sequence_prediction membrane_prediction() {
    sequence_prediction p;
    const helix a1 = make_helix(16, 5, 8, 27, 24, 1200, true);
    const helix a2 = make_helix(53, 40, 45, 65, 61, 450, true);
    const helix b1 = make_helix(17, 6, 9, 28, 25, 1100, false);
    const helix b2 = make_helix(36, 26, 28, 45, 44, 900, false);
    p.candidates.io_helices = {a1, a2};
    p.candidates.oi_helices = {b1, b2};
    p.inside.helices = {a1, b2};
    p.inside.total_score = 2100;
    p.outside.helices = {b1};
    p.outside.total_score = 1100;
    p.verdict = {preferred_model::n_terminus_inside, true, true};
    return p;
}

const sequence_entry membrane_entry{"sp|P1|T1_HUMAN", "Test protein",
                                "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNLSGAEKAVQVKVKALPDAQFEVV"};
const sequence_entry globular_entry{"odd\"id\\x", "", "MKTAYIAKQRQISFVKSHFSRQLEERLGLI"};

std::string format_both(output_format format) {
    std::string out(format_preamble(format));
    append_entry(out, format, membrane_entry, membrane_prediction(), {17, 35});
    append_entry(out, format, globular_entry, sequence_prediction{}, {17, 35});
    return out;
}

TEST(ScanFormats, Tsv) {
    EXPECT_EQ(format_both(output_format::tsv),
              "id\tlength\thelix\tfrom\tto\tcore_start\tcore_end\torientation\tscore\n"
              "sp|P1|T1_HUMAN\t70\t1\t5\t27\t8\t24\ti-o\t1200\n"
              "sp|P1|T1_HUMAN\t70\t2\t26\t45\t28\t44\to-i\t900\n"
              "odd\"id\\x\t30\t0\tNA\tNA\tNA\tNA\tnone\tNA\n");
}

TEST(ScanFormats, Gff3SplitsSharedEndsAndEscapesSeqids) {
    // The shared stretch 26-27 is split in its middle: 26 stays with TM1.
    EXPECT_EQ(format_both(output_format::gff3),
              "##gff-version 3\n"
              "##sequence-region sp|P1|T1_HUMAN 1 70\n"
              "sp|P1|T1_HUMAN\tquilon\tcytoplasmic_polypeptide_region\t1\t4\t.\t.\t.\t.\n"
              "sp|P1|T1_HUMAN\tquilon\ttransmembrane_polypeptide_region\t5\t26\t1200\t.\t.\t"
              "Name=TM1;orientation=i-o;core_start=8;core_end=24\n"
              "sp|P1|T1_HUMAN\tquilon\ttransmembrane_polypeptide_region\t27\t45\t900\t.\t.\t"
              "Name=TM2;orientation=o-i;core_start=28;core_end=44\n"
              "sp|P1|T1_HUMAN\tquilon\tcytoplasmic_polypeptide_region\t46\t70\t.\t.\t.\t.\n"
              "##sequence-region odd%22id%5Cx 1 30\n");
}

TEST(ScanFormats, ThreeLineKeepsALoopResidueBetweenTouchingHelices) {
    // TM1 (5-26, i-o) and TM2 (27-45) touch; residue 26 of the longer TM1 becomes outside.
    EXPECT_EQ(format_both(output_format::three_line),
              ">sp|P1|T1_HUMAN | TM\n"
              "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNLSGAEKAVQVKVKALPDAQFEVV\n"
              "IIIIMMMMMMMMMMMMMMMMMMMMMOMMMMMMMMMMMMMMMMMMMIIIIIIIIIIIIIIIIIIIIIIIII\n"
              ">odd\"id\\x | GLOB\n"
              "MKTAYIAKQRQISFVKSHFSRQLEERLGLI\n"
              "IIIIIIIIIIIIIIIIIIIIIIIIIIIIII\n");
}

TEST(ScanFormats, SummaryOneLinePerProtein) {
    EXPECT_EQ(format_both(output_format::summary),
              "id\tlength\thelices\tn_terminus\tsignal_peptide\tcleavage_site\ttopology\n"
              "sp|P1|T1_HUMAN\t70\t2\tin\tNA\tNA\ti5-26o27-45i\n"
              "odd\"id\\x\t30\t0\tNA\tNA\tNA\tNA\n");
}

TEST(ScanFormats, SummaryWithTheSignalPeptideSearch) {
    signal_peptide_call none;
    std::string out;
    append_summary(out, membrane_entry, membrane_prediction(), &none);
    append_summary(out, globular_entry, sequence_prediction{}, &none);
    EXPECT_EQ(out, "sp|P1|T1_HUMAN\t70\t2\tin\tno\tNA\ti5-26o27-45i\n"
                   "odd\"id\\x\t30\t0\tNA\tno\tNA\tNA\n");
}

TEST(ScanFormats, Jsonl) {
    EXPECT_EQ(format_both(output_format::jsonl),
              "{\"id\":\"sp|P1|T1_HUMAN\",\"description\":\"Test protein\",\"length\":70,\"min_len\":17,\"max_len\":35,"
              "\"io_helices\":[{\"center\":16,\"from\":5,\"core_start\":8,\"to\":27,\"core_end\":24,\"score\":1200,\"significant\":true},"
              "{\"center\":53,\"from\":40,\"core_start\":45,\"to\":65,\"core_end\":61,\"score\":450,\"significant\":false}],"
              "\"oi_helices\":[{\"center\":17,\"from\":6,\"core_start\":9,\"to\":28,\"core_end\":25,\"score\":1100,\"significant\":true},"
              "{\"center\":36,\"from\":26,\"core_start\":28,\"to\":45,\"core_end\":44,\"score\":900,\"significant\":true}],"
              "\"correspondence\":[{\"io\":1,\"oi\":1,\"io_mark\":\"+\",\"oi_mark\":\"\"},"
              "{\"io\":null,\"oi\":2,\"io_mark\":null,\"oi_mark\":\"++\"},"
              "{\"io\":2,\"oi\":null,\"io_mark\":\"++\",\"oi_mark\":null}],"
              "\"models\":{\"inside\":{\"helix_count\":2,\"total_score\":2100,\"helices\":["
              "{\"from\":5,\"to\":27,\"length\":23,\"score\":1200,\"orientation\":\"i-o\"},"
              "{\"from\":26,\"to\":45,\"length\":20,\"score\":900,\"orientation\":\"o-i\"}]},"
              "\"outside\":{\"helix_count\":1,\"total_score\":1100,\"helices\":["
              "{\"from\":6,\"to\":28,\"length\":23,\"score\":1100,\"orientation\":\"o-i\"}]}},"
              "\"verdict\":{\"preferred\":\"inside\",\"strength\":\"strong\",\"counts_differ\":true}}\n"
              "{\"id\":\"odd\\\"id\\\\x\",\"description\":\"\",\"length\":30,\"min_len\":17,\"max_len\":35,"
              "\"io_helices\":[],\"oi_helices\":[],\"correspondence\":[],"
              "\"models\":{\"inside\":{\"helix_count\":0,\"total_score\":0,\"helices\":[]},"
              "\"outside\":{\"helix_count\":0,\"total_score\":0,\"helices\":[]}},"
              "\"verdict\":{\"preferred\":null,\"strength\":null,\"counts_differ\":false}}\n");
}

TEST(ScanFormats, CorrespondenceMarksAtTheThresholds) {
    // Score differences of the report's table: 80 none, 81 "+", 200 "+", 201 "++", both ways.
    const std::vector<std::tuple<std::int32_t, std::string_view, std::string_view>> cases = {
        {80, "  ", "  "}, {81, " +", "  "}, {200, " +", "  "}, {201, "++", "  "},
        {-80, "  ", "  "}, {-81, "  ", " +"}, {-200, "  ", " +"}, {-201, "  ", "++"},
    };
    for (const auto& [d, io_mark, oi_mark] : cases) {
        helix_candidates lists;
        lists.io_helices = {make_helix(30, 20, 22, 45, 40, 1000 + d, true)};
        lists.oi_helices = {make_helix(31, 21, 23, 46, 41, 1000, false)};
        const auto rows = correspondence_rows(lists);
        ASSERT_EQ(rows.size(), 1u);
        const preference_marks marks = row_marks(lists, rows[0]);
        EXPECT_EQ(marks.io_mark, io_mark) << d;
        EXPECT_EQ(marks.oi_mark, oi_mark) << d;
    }
}

TEST(ScanFormats, SharedStretchNeverPassesACentre) {
    // Wide end windows: helix 2 reaches back to residue 5, so the middle of the shared
    // stretch 5-28 (16) lies before helix 1's centre; the split is held at that centre.
    topology_model model;
    model.helices = {make_helix(20, 3, 8, 28, 28, 900, true), make_helix(30, 5, 21, 45, 40, 800, false)};
    const auto regions = topology_regions(model, 60);
    ASSERT_EQ(regions.size(), 4u);
    const std::vector<std::tuple<region_kind, std::int32_t, std::int32_t>> expected = {
        {region_kind::inside, 1, 2}, {region_kind::membrane, 3, 20},
        {region_kind::membrane, 21, 45}, {region_kind::inside, 46, 60}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(regions[k].kind, std::get<0>(expected[k])) << k;
        EXPECT_EQ(regions[k].first, std::get<1>(expected[k])) << k;
        EXPECT_EQ(regions[k].last, std::get<2>(expected[k])) << k;
    }
}

// A region as written in the cases below: 'I' or 'O' a loop, '+' an inside-to-outside and
// '-' an outside-to-inside helix, over residues first..last.
struct written_region {
    char kind;
    std::int32_t first;
    std::int32_t last;
};

// The regions of written ones, each membrane region pointing at a helix of its own.
struct written_topology {
    std::vector<helix> helices;
    std::vector<topology_region> regions;

    explicit written_topology(const std::vector<written_region>& written) {
        helices.reserve(written.size());
        for (const written_region& w : written) {
            topology_region region{w.kind == 'I' ? region_kind::inside : w.kind == 'O' ? region_kind::outside
                                                                                        : region_kind::membrane,
                                   w.first, w.last};
            if (region.kind == region_kind::membrane) {
                helices.push_back(make_helix(0, w.first, w.first, w.last, w.last, 900, w.kind == '+'));
                region.tm_helix = &helices.back();
            }
            regions.push_back(region);
        }
    }
    written_topology(const written_topology&) = delete;
    written_topology& operator=(const written_topology&) = delete;
};

TEST(ScanFormats, TopologyLettersSeparateTouchingHelices) {
    const std::vector<std::pair<std::vector<written_region>, std::string>> cases = {
        // Apart already, or one helix only: the letters are the regions.
        {{{'I', 1, 2}, {'+', 3, 6}, {'O', 7, 8}, {'-', 9, 12}, {'I', 13, 14}}, "IIMMMMOOMMMMII"},
        {{{'I', 1, 2}, {'+', 3, 6}, {'O', 7, 8}}, "IIMMMMOO"},
        // Touching, the first as long or longer: its last residue becomes the loop, on the
        // side the first helix leads to.
        {{{'I', 1, 2}, {'+', 3, 6}, {'-', 7, 10}, {'I', 11, 12}}, "IIMMMOMMMMII"},
        {{{'O', 1, 2}, {'-', 3, 6}, {'+', 7, 10}, {'O', 11, 12}}, "OOMMMIMMMMOO"},
        {{{'I', 1, 2}, {'+', 3, 7}, {'-', 8, 11}, {'I', 12, 13}}, "IIMMMMOMMMMII"},
        // The second longer: its first residue.
        {{{'I', 1, 2}, {'+', 3, 5}, {'-', 6, 11}, {'I', 12, 13}}, "IIMMMOMMMMMII"},
        // Three touching helices from the first residue on: a loop between each pair.
        {{{'+', 1, 4}, {'-', 5, 8}, {'+', 9, 12}}, "MMMOMMMIMMMM"},
        // A one-residue helix keeps its residue; two of them have none to spare.
        {{{'I', 1, 1}, {'+', 2, 2}, {'-', 3, 4}, {'I', 5, 5}}, "IMOMI"},
        {{{'I', 1, 1}, {'+', 2, 2}, {'-', 3, 3}, {'I', 4, 4}}, "IMMI"},
    };
    for (const auto& [written, letters] : cases) {
        const written_topology topology(written);
        EXPECT_EQ(topology_letters(topology.regions, written.back().last), letters) << letters;
    }
}

TEST(ScanFormats, CompactTopology) {
    const std::vector<std::tuple<std::string, std::vector<written_region>, std::string>> cases = {
        {"", {}, ""},
        {"", {{'I', 1, 6}, {'+', 7, 29}, {'O', 30, 43}, {'-', 44, 66}, {'I', 67, 80}}, "i7-29o44-66i"},
        // A helix at either end of the chain still has the side it leads from or to.
        {"", {{'-', 1, 20}, {'I', 21, 30}, {'+', 31, 50}}, "o1-20i31-50o"},
        // Touching helices: the side between them.
        {"", {{'O', 1, 4}, {'-', 5, 26}, {'+', 27, 45}, {'O', 46, 70}}, "o5-26i27-45o"},
        // Behind a signal peptide: a loop, or a helix right behind the cleavage site.
        {"S1-22", {{'O', 23, 40}, {'-', 41, 60}, {'I', 61, 90}}, "S1-22o41-60i"},
        {"S1-22", {{'+', 23, 40}, {'O', 41, 50}}, "S1-22i23-40o"},
        {"S1-22", {{'O', 23, 90}}, "S1-22o"},
    };
    for (const auto& [prefix, written, compact] : cases) {
        const written_topology topology(written);
        std::string text = prefix;
        append_compact_topology(text, topology.regions);
        EXPECT_EQ(text, compact);
    }
}

TEST(ScanFormats, Escaping) {
    EXPECT_EQ(gff3_seqid("sp|P12345|A_B.1:x^*$@!+?-"), "sp|P12345|A_B.1:x^*$@!+?-");
    EXPECT_EQ(gff3_seqid(">chr 1;a=b%"), "%3Echr%201%3Ba%3Db%25");
    EXPECT_EQ(gff3_seqid("a>b"), "a%3Eb");
    EXPECT_EQ(gff3_attribute_value("a;b=c&d,e%f\tg\nh"), "a%3Bb%3Dc%26d%2Ce%25f%09g%0Ah");
    EXPECT_EQ(gff3_attribute_value("i-o x/y"), "i-o x/y");
    EXPECT_EQ(json_string("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
    EXPECT_EQ(json_string("caf\xc3\xa9"), "\"caf\xc3\xa9\"");   // valid UTF-8 kept
    EXPECT_EQ(json_string("caf\xe9"), "\"caf\\u00e9\"");         // a Latin-1 byte escaped
    EXPECT_EQ(json_string("\xed\xa0\x80"), "\"\\u00ed\\u00a0\\u0080\"");  // a surrogate is not UTF-8
    EXPECT_EQ(xml_text("<a & 'b'>\"\x01\xff"), "&lt;a &amp; &apos;b&apos;&gt;&quot;??");
}

}  // namespace
}  // namespace quilon::tools
