// The bytes of every output format for hand-made predictions of the learned model: a
// membrane protein behind a signal peptide, one without, a globular protein with a signal
// peptide and one without.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/learned_formats.h"
#include "learned/topology_decoder.h"

namespace quilon::tools {
namespace {

// Classes from letters (S, i, o, H i->o helix, h o->i helix); every residue's own class
// has probability p, the others share the rest.
learned_prediction prediction_of(const std::string& letters, double p, bool keep_probabilities = false) {
    // The position of a letter is the numeric value of its residue_class: S is 0, i is 1, o is 2,
    // H is 3 and h is 4. Changing the order of the enum means changing this string. Letters
    // outside it have no class and must not be passed.
    const std::string names = "SioHh";
    std::vector<residue_class> classes;
    std::vector<float> log_probabilities;
    for (char c : letters) {
        classes.push_back(static_cast<residue_class>(names.find(c)));
        // Appends five values per residue in the order of the classes, so the list is flat,
        // residue after residue. With p = 0.8 the other four get 0.05 each and the five add up to
        // 1.
        for (char k : names) log_probabilities.push_back(static_cast<float>(std::log(k == c ? p : (1 - p) / 4)));
    }
    learned_prediction prediction;
    prediction.topology = topology_from_classes(classes, log_probabilities);
    // Left empty unless asked for; the JSON output has its "probabilities" part only when these
    // values are present.
    if (keep_probabilities) prediction.log_probabilities = log_probabilities;
    return prediction;
}

// By residue: signal 1-4, outside 5-6, helix 7-11, inside 12-14, helix 15-18, outside 19-20. The
// expected positions in the tests below count from 1 in the same way.
const std::string signal_membrane = "SSSSoohhhhhiiiHHHHoo";  // 20 residues
const std::string plain_membrane = "ooohhhhhiii";            // 11
const std::string signal_globular = "SSSSSooooo";            // 10
const std::string globular = "oooooiiiii";                   // 10

// Only the length matters for the expected positions, so every residue is the same letter.
sequence_entry entry_of(const std::string& id, std::size_t length) {
    return {id, "a description", std::string(length, 'A')};
}

// The append function adds to the string it is given, so starting from an empty one leaves exactly
// the text of one entry.
std::string formatted(output_format format, const sequence_entry& entry, const learned_prediction& prediction) {
    std::string out;
    append_learned_entry(out, format, entry, prediction);
    return out;
}

// A helix score counts both helix directions: at p = 0.8 it is 0.8 + 0.05 = 0.850, and at 0.6 it
// is 0.6 + 0.1 = 0.700. The signal peptide has a single class, so its score is p itself. Each
// helix has a row that repeats the signal peptide columns, and an entry without helices still has
// one row, with helix number 0 and NA in the places that do not apply.
TEST(LearnedFormats, Tsv) {
    EXPECT_EQ(learned_preamble(output_format::tsv),
              "id\tlength\thelix\tfrom\tto\tcore_start\tcore_end\torientation\tscore\tsignal_peptide_end\t"
              "signal_peptide_score\n");
    EXPECT_EQ(formatted(output_format::tsv, entry_of("sm", 20), prediction_of(signal_membrane, 0.8)),
              "sm\t20\t1\t7\t11\tNA\tNA\to-i\t0.850\t4\t0.800\n"
              "sm\t20\t2\t15\t18\tNA\tNA\ti-o\t0.850\t4\t0.800\n");
    EXPECT_EQ(formatted(output_format::tsv, entry_of("pm", 11), prediction_of(plain_membrane, 0.6)),
              "pm\t11\t1\t4\t8\tNA\tNA\to-i\t0.700\tNA\tNA\n");
    EXPECT_EQ(formatted(output_format::tsv, entry_of("sg", 10), prediction_of(signal_globular, 0.9)),
              "sg\t10\t0\tNA\tNA\tNA\tNA\tnone\tNA\t5\t0.900\n");
    EXPECT_EQ(formatted(output_format::tsv, entry_of("g", 10), prediction_of(globular, 0.9)),
              "g\t10\t0\tNA\tNA\tNA\tNA\tnone\tNA\tNA\tNA\n");
}

// A semicolon separates attributes in GFF3, so the one in the identifier is written as %3B on
// every line. Regions between helices carry no score.
TEST(LearnedFormats, Gff3) {
    EXPECT_EQ(learned_preamble(output_format::gff3), "##gff-version 3\n");
    EXPECT_EQ(formatted(output_format::gff3, entry_of("sm;1", 20), prediction_of(signal_membrane, 0.8)),
              "##sequence-region sm%3B1 1 20\n"
              "sm%3B1\tquilon\tsignal_peptide\t1\t4\t0.800\t.\t.\tName=SP\n"
              "sm%3B1\tquilon\tnon_cytoplasmic_polypeptide_region\t5\t6\t.\t.\t.\t.\n"
              "sm%3B1\tquilon\ttransmembrane_polypeptide_region\t7\t11\t0.850\t.\t.\tName=TM1;orientation=o-i\n"
              "sm%3B1\tquilon\tcytoplasmic_polypeptide_region\t12\t14\t.\t.\t.\t.\n"
              "sm%3B1\tquilon\ttransmembrane_polypeptide_region\t15\t18\t0.850\t.\t.\tName=TM2;orientation=i-o\n"
              "sm%3B1\tquilon\tnon_cytoplasmic_polypeptide_region\t19\t20\t.\t.\t.\t.\n");
    EXPECT_EQ(formatted(output_format::gff3, entry_of("sg", 10), prediction_of(signal_globular, 0.9)),
              "##sequence-region sg 1 10\n"
              "sg\tquilon\tsignal_peptide\t1\t5\t0.900\t.\t.\tName=SP\n"
              "sg\tquilon\tnon_cytoplasmic_polypeptide_region\t6\t10\t.\t.\t.\t.\n");
    // With neither helix nor signal peptide no side is claimed, so only the sequence-region line
    // remains, although the classes were half outside and half inside.
    EXPECT_EQ(formatted(output_format::gff3, entry_of("g", 10), prediction_of(globular, 0.9)),
              "##sequence-region g 1 10\n");
}

// Both helix directions are written as M, so the direction can be read only from the letters on
// either side. The word after the bar follows from what was found: SP+TM, TM, SP or GLOB.
TEST(LearnedFormats, ThreeLine) {
    EXPECT_EQ(learned_preamble(output_format::three_line), "");
    EXPECT_EQ(formatted(output_format::three_line, entry_of("sm", 20), prediction_of(signal_membrane, 0.8)),
              ">sm | SP+TM\n" + std::string(20, 'A') + "\nSSSSOOMMMMMIIIMMMMOO\n");
    EXPECT_EQ(formatted(output_format::three_line, entry_of("pm", 11), prediction_of(plain_membrane, 0.8)),
              ">pm | TM\n" + std::string(11, 'A') + "\nOOOMMMMMIII\n");
    // Without a helix the decoded sides are not told: inside, or outside behind a signal peptide.
    EXPECT_EQ(formatted(output_format::three_line, entry_of("sg", 10), prediction_of(signal_globular, 0.8)),
              ">sg | SP\n" + std::string(10, 'A') + "\nSSSSSOOOOO\n");
    EXPECT_EQ(formatted(output_format::three_line, entry_of("g", 10), prediction_of(globular, 0.8)),
              ">g | GLOB\n" + std::string(10, 'A') + "\nIIIIIIIIII\n");
}

TEST(LearnedFormats, Jsonl) {
    EXPECT_EQ(learned_preamble(output_format::jsonl), "");
    // The quote in the identifier has to be escaped to keep the line valid JSON.
    EXPECT_EQ(formatted(output_format::jsonl, entry_of("sm\"", 20), prediction_of(signal_membrane, 0.8)),
              "{\"id\":\"sm\\\"\",\"description\":\"a description\",\"length\":20,\"method\":\"learned\","
              "\"signal_peptide\":{\"first\":1,\"last\":4,\"confidence\":0.800},\"helices\":["
              "{\"from\":7,\"to\":11,\"length\":5,\"orientation\":\"o-i\",\"confidence\":0.850},"
              "{\"from\":15,\"to\":18,\"length\":4,\"orientation\":\"i-o\",\"confidence\":0.850}],"
              "\"n_terminal_side\":\"outside\",\"topology\":\"SSSSOOMMMMMIIIMMMMOO\"}\n");
    // Parts that do not exist are null or an empty list, so the keys stay the same for every kind
    // of protein. The side is null here although the topology string is filled with I.
    EXPECT_EQ(formatted(output_format::jsonl, entry_of("g", 10), prediction_of(globular, 0.8)),
              "{\"id\":\"g\",\"description\":\"a description\",\"length\":10,\"method\":\"learned\","
              "\"signal_peptide\":null,\"helices\":[],\"n_terminal_side\":null,\"topology\":\"IIIIIIIIII\"}\n");
    // H runs from inside to outside, so the N-terminal side is "inside" although the first residue
    // has class o; the topology string still shows the classes as OMI. The lists hold plain
    // probabilities, not logarithms, with one value per residue: own class 0.600, others (1 - 0.6)
    // / 4 = 0.100.
    EXPECT_EQ(formatted(output_format::jsonl, entry_of("p", 3), prediction_of("oHi", 0.6, true)),
              "{\"id\":\"p\",\"description\":\"a description\",\"length\":3,\"method\":\"learned\","
              "\"signal_peptide\":null,\"helices\":[{\"from\":2,\"to\":2,\"length\":1,\"orientation\":\"i-o\","
              "\"confidence\":0.700}],\"n_terminal_side\":\"inside\",\"topology\":\"OMI\",\"probabilities\":{"
              "\"signal_peptide\":[0.100,0.100,0.100],\"inside\":[0.100,0.100,0.600],"
              "\"outside\":[0.600,0.100,0.100],\"helix_io\":[0.100,0.600,0.100],\"helix_oi\":[0.100,0.100,0.100]}}\n");
}

// The topology column puts a side letter before, between and after the helix ranges:
// S1-4o7-11i15-18o starts outside, goes in through 7-11 and out again through 15-18. The cleavage
// site names the last residue of the signal peptide and the one after it, so a peptide ending at 4
// gives 4-5.
TEST(LearnedFormats, Summary) {
    EXPECT_EQ(learned_preamble(output_format::summary),
              "id\tlength\thelices\tn_terminus\tsignal_peptide\tcleavage_site\ttopology\n");
    EXPECT_EQ(formatted(output_format::summary, entry_of("sm", 20), prediction_of(signal_membrane, 0.8)),
              "sm\t20\t2\tout\tyes\t4-5\tS1-4o7-11i15-18o\n");
    EXPECT_EQ(formatted(output_format::summary, entry_of("pm", 11), prediction_of(plain_membrane, 0.8)),
              "pm\t11\t1\tout\tno\tNA\to4-8i\n");
    EXPECT_EQ(formatted(output_format::summary, entry_of("sg", 10), prediction_of(signal_globular, 0.8)),
              "sg\t10\t0\tout\tyes\t5-6\tS1-5o\n");
    EXPECT_EQ(formatted(output_format::summary, entry_of("g", 10), prediction_of(globular, 0.8)),
              "g\t10\t0\tNA\tno\tNA\tNA\n");
    // Helices at both ends of the sequence still get the sides beyond them.
    EXPECT_EQ(formatted(output_format::summary, entry_of("ends", 9), prediction_of("HHHoohhhh", 0.8)),
              "ends\t9\t2\tin\tno\tNA\ti1-3o6-9i\n");
    // The signal peptide fills the whole sequence, so the site 3-4 names a residue beyond the end
    // and no side letter follows S1-3.
    EXPECT_EQ(formatted(output_format::summary, entry_of("s", 3), prediction_of("SSS", 0.8)),
              "s\t3\t0\tout\tyes\t3-4\tS1-3\n");
}

// Values are rounded and not cut, so 0.9996 becomes 1.000 although it is below one.
TEST(LearnedFormats, ProbabilitiesWithThreeDecimals) {
    EXPECT_EQ(probability_text(0.0), "0.000");
    EXPECT_EQ(probability_text(1.0), "1.000");
    EXPECT_EQ(probability_text(0.12345), "0.123");
    EXPECT_EQ(probability_text(0.9996), "1.000");
}

}  // namespace
}  // namespace quilon::tools
