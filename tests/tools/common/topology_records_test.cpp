// The label letters the three-line reader of quilon-train and quilon-eval takes: those of
// the layout as they stand, the ones quilon-scan's 3line output and lower case stand for
// as their equivalents, and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "common/topology_records.h"
#include "support/run_binary.h"

namespace quilon::tools {
namespace {

struct label_case {
    const char* name;
    std::string labels;  // the second record's label line (line 6)
    std::string read;    // the labels read; empty when the file is refused
    std::string error;   // after "FILE:6: "
};

TEST(TopologyLabels, TakesTheLettersOfTheLayoutAndOfQuilonScanAndRefusesOthers) {
    const label_case cases[] = {
        {"the layout's letters", "HhBbS12U", "HhBbS12U", ""},
        {"quilon-scan's 3line letters", "SSIIMMOO", "SS11HH22", ""},
        {"lower-case s and u", "ssuuSSUU", "SSUUSSUU", ""},
        {"an unknown letter", "111ZZ222", "", "label 'Z' is not one of H h B b S 1 2 U"},
        {"lower-case i", "111iii22", "", "label 'i' is not one of H h B b S 1 2 U"},
        {"a blank", "1111 222", "", "label ' ' is not one of H h B b S 1 2 U"},
        {"a tab", "1111\t222", "", "label '\\x09' is not one of H h B b S 1 2 U"},
        {"a byte beyond ASCII", "1111\xe9" "222", "", "label '\\xe9' is not one of H h B b S 1 2 U"},
    };
    for (const label_case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::temp_dir dir;
        const std::string path = (dir.path / "t.3line").string();
        test::write_file(path, ">first\nMKV\n12U\n>second\nMKVLLAAV\n" + c.labels + "\n");
        const topology_file file = read_topology_file(path);
        if (c.error.empty()) {
            EXPECT_EQ(file.error, "");
            ASSERT_EQ(file.records.size(), 2u);
            EXPECT_EQ(file.records[1].labels, c.read);
        } else {
            EXPECT_EQ(file.error, path + ":6: " + c.error);
            EXPECT_EQ(file.records.size(), 1u);  // the records before it are kept
        }
    }
}

TEST(TopologyLabels, QuilonScanLettersGiveTheKindsAndHelicesOfTheirEquivalents) {
    const test::temp_dir dir;
    const std::string path = (dir.path / "scan.3line").string();
    test::write_file(path, ">tm | TM\nMKVLLAAVLLAA\nIIMMMMOOMMMI\n>sp | SP\nMKVLLA\nSSSOOO\n>glob | GLOB\nMKV\nIII\n");
    const topology_file file = read_topology_file(path);
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.records.size(), 3u);
    EXPECT_EQ(file.records[0].kind, record_kind::alpha_membrane);
    const std::vector<segment> helices = helix_segments(file.records[0].labels);
    ASSERT_EQ(helices.size(), 2u);
    EXPECT_EQ(helices[0].first, 3);
    EXPECT_EQ(helices[0].last, 6);
    EXPECT_EQ(side_of_label(label_before(file.records[0].labels, helices[0])), membrane_side::inside);
    EXPECT_EQ(side_of_label(label_after(file.records[0].labels, helices[0])), membrane_side::outside);
    EXPECT_EQ(file.records[1].kind, record_kind::globular_signal);
    EXPECT_EQ(file.records[2].kind, record_kind::globular);
}

}  // namespace
}  // namespace quilon::tools
