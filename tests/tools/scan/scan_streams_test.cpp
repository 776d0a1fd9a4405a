// quilon-scan reading named inputs that are streams: a pipe named /dev/stdin or
// /dev/fd/N (as <(...) gives), a FIFO, gzip data through either. What is read from them is
// gone, so each must be opened once and read from that one descriptor; the output must be
// that of the same bytes in a regular file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_binary.h"
#include "tools/common/entry_reading_support.h"
#include "tools/tool_test_support.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;

struct stream_row {
    const char* name;
    // For sh, in a directory holding in.fa and in.fa.gz. A writer in the background holds
    // none of the run's standard streams, which the test reads to their end.
    std::string command;
    std::string reference;  // the same run on regular files
};

void PrintTo(const stream_row& row, std::ostream* os) { *os << row.name; }

quilon::test::run_result run_shell(const fs::path& dir, const std::string& command) {
    return quilon::test::run_binary({"/bin/sh",
                                     {"-c", command},
                                     dir,
                                     "",
                                     {"SCAN=" QUILON_SCAN_BINARY, "M=--method=matrix --matrix=" + test::matrix_fixture()},
                                     "",
                                     false});
}

// More than the first block the reader takes (256 KiB) and than a pipe holds (64 KiB).
void make_stream_files(const fs::path& dir) {
    const std::string proteins = test::synthetic_proteome(3000);
    quilon::test::write_file(dir / "in.fa", proteins);
    test::write_gzip((dir / "in.fa.gz").string(), proteins);
}

class ScanStreams : public ::testing::TestWithParam<stream_row> {};

TEST_P(ScanStreams, ReadAsTheSameBytesInARegularFile) {
    const stream_row& row = GetParam();
    const quilon::test::temp_dir dir;
    make_stream_files(dir.path);
    const quilon::test::run_result expected = run_shell(dir.path, row.reference);
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_GT(std::count(expected.out.begin(), expected.out.end(), '\n'), 3000);
    const quilon::test::run_result got = run_shell(dir.path, row.command);
    EXPECT_EQ(got.err, expected.err);
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.out == expected.out) << "the output differs from that of the regular file";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScanStreams,
    ::testing::Values(
        stream_row{"dev_stdin_on_a_pipe", "cat in.fa | $SCAN $M /dev/stdin", "$SCAN $M in.fa"},
        stream_row{"pipe_on_another_descriptor", "cat in.fa | $SCAN $M /dev/fd/3 3<&0 </dev/null", "$SCAN $M in.fa"},
        stream_row{"fifo", "mkfifo f && { cat in.fa >f & } >/dev/null 2>&1 && $SCAN $M f", "$SCAN $M in.fa"},
        stream_row{"gzip_through_a_pipe", "cat in.fa.gz | $SCAN $M /dev/stdin", "$SCAN $M in.fa"},
        stream_row{"gzip_through_a_fifo", "mkfifo f && { cat in.fa.gz >f & } >/dev/null 2>&1 && $SCAN $M f", "$SCAN $M in.fa.gz"},
        // The gzip mark comes in two reads.
        stream_row{"gzip_mark_split_between_writes",
                   "{ head -c 1 in.fa.gz; sleep 0.2; tail -c +2 in.fa.gz; } | $SCAN $M /dev/stdin", "$SCAN $M in.fa"},
        // One writer fills the FIFOs in turn: the second has no writer until the first is read.
        stream_row{"fifos_written_one_after_the_other",
                   "mkfifo f g && { { cat in.fa >f; cat in.fa.gz >g; } & } >/dev/null 2>&1 && $SCAN $M f g", "$SCAN $M in.fa in.fa"},
        stream_row{"pipe_between_regular_files", "cat in.fa | $SCAN $M in.fa.gz /dev/stdin in.fa",
                   "$SCAN $M in.fa in.fa in.fa"},
        stream_row{"output_into_a_fifo", "mkfifo o && { cat o >copy & } 2>/dev/null && $SCAN $M -o o in.fa && wait && cat copy",
                   "$SCAN $M in.fa"}),
    [](const ::testing::TestParamInfo<stream_row>& info) { return std::string(info.param.name); });

// Every regular input is still opened before anything is written; a FIFO is not opened
// then (nothing writes to this one: opening it would wait for ever).
TEST(ScanStreamsChecks, AMissingFileAfterAFifoStopsTheRunBeforeTheFifoIsOpened) {
    const quilon::test::temp_dir dir;
    make_stream_files(dir.path);
    const quilon::test::run_result r =
        run_shell(dir.path, "mkfifo f && timeout 60 $SCAN $M -o out.tsv f missing.fa");
    EXPECT_EQ(r.err, "quilon-scan: cannot open missing.fa: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir.path / "out.tsv"));
}

}  // namespace
}  // namespace quilon::tools
