// quilon-scan's refusal to write over a file of sequences (the value of -o forgotten),
// told apart from the scanner's own 3line output.
#include <gtest/gtest.h>

#include "scan/scan_refusals.h"

namespace quilon::tools {
namespace {

TEST(ScanRefusals, FilesHoldingSequencesAreToldFromTheScannersOwnOutput) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"", false},
        {"\n \r\n", false},
        {">sp|P1|X protein\nMKV\n", true},
        {"\n\n>x\nMKV\n", true},
        {"ID   X56734; SV 1; linear\n", true},
        {"LOCUS       AAA58\n", true},
        {std::string("\x1f\x8b\x08\x00", 4), true},
        {">x | TM\nMKV\nOMI\n", false},
        {">x | GLOB\r\nMKV\r\n", false},
        {">x | SP\n", false},
        {">x | SP+TM\n", false},
        {">x | TMX\n", true},
        {"id\tlength\thelix\tfrom\tto\n", false},
        {"##gff-version 3\n", false},
        {"{\"id\":\"x\"}\n", false},
    };
    for (const auto& [bytes, holds] : rows) EXPECT_EQ(holds_sequences(bytes), holds) << bytes;
}

}  // namespace
}  // namespace quilon::tools
