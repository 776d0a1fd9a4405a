// quilon-scan with a model file given as a stream: a FIFO, or a pipe named /dev/fd/N (as
// <(...) gives). What is read from a stream is gone, so the file is read once and the
// outputs' record of it (size and CRC-32) is of the bytes the model was loaded from: the
// output is that of the same bytes in a regular file, the file's name aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "support/run_binary.h"
#include "tools/tool_test_support.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;

struct model_stream_row {
    const char* name;
    const char* options;  // before the file's option, for sh
    const char* option;   // the option that names the file
    const char* file;     // the file, from the source tree
};

enum class stream_kind { fifo, descriptor };

using model_stream_case = std::tuple<model_stream_row, stream_kind>;

quilon::test::run_result run_shell(const fs::path& dir, const std::string& command) {
    return quilon::test::run_binary({"/bin/sh",
                                     {"-c", command},
                                     dir,
                                     "",
                                     {"SCAN=" QUILON_SCAN_BINARY, "SRC=" QUILON_SOURCE_DIR, "IN=" + test::proteins_fasta()},
                                     "",
                                     false});
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class ScanModelStreams : public ::testing::TestWithParam<model_stream_case> {};

TEST_P(ScanModelStreams, GiveTheOutputOfTheRegularFile) {
    const auto& [row, kind] = GetParam();
    const quilon::test::temp_dir dir;
    const fs::path source = fs::path(QUILON_SOURCE_DIR) / row.file;
    const std::string base = source.filename().string();
    fs::create_directories(dir.path / "plain");
    fs::create_directories(dir.path / "fifo");
    fs::copy_file(source, dir.path / "plain" / base);
    const std::string scan = std::string("$SCAN ") + row.options + " " + row.option + " ";

    const quilon::test::run_result regular = run_shell(dir.path, scan + "plain/" + base + " $IN");
    ASSERT_EQ(regular.status, 0) << regular.err;
    // The record names the file and its size (in the format's own way).
    ASSERT_NE(regular.out.find(base), std::string::npos);
    ASSERT_NE(regular.out.find(std::to_string(fs::file_size(source))), std::string::npos);

    // `timeout` ends a run that waits for a second opening of the stream.
    std::string command;
    std::string expected = regular.out;
    switch (kind) {
        case stream_kind::fifo:
            // Of the regular file's name in another folder: the record shows the base name only.
            command = "mkfifo fifo/" + base + " && { timeout 60 cat plain/" + base + " >fifo/" + base +
                      " & } >/dev/null 2>&1 && timeout 60 " + scan + "fifo/" + base + " $IN";
            break;
        case stream_kind::descriptor:
            command = "cat plain/" + base + " | timeout 60 " + scan + "/dev/fd/3 $IN 3<&0 </dev/null";
            // The record names the stream by its base name, "3"; its bytes and CRC-32 are the file's.
            expected = replaced_all(expected, base, "3");
            break;
    }
    const quilon::test::run_result streamed = run_shell(dir.path, command);
    EXPECT_EQ(streamed.err, regular.err);
    EXPECT_EQ(streamed.status, 0);
    EXPECT_EQ(streamed.out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScanModelStreams,
    ::testing::Combine(
        ::testing::Values(
            // Larger than a pipe holds (64 KiB); jsonl gives the record in every line.
            model_stream_row{"learned_model", "-f jsonl", "--model", "data/topology_model.txt"},
            model_stream_row{"recurrent_model", "-f tsv", "--model", "tests/fixtures/learned/tiny_recurrent_model.txt"},
            model_stream_row{"matrix", "--method matrix -f gff3", "-m", "data/matrix.tab"},
            model_stream_row{"signal_peptide_file", "--method matrix -m \"$SRC/data/matrix.tab\" -f tsv",
                             "--signal-model", "data/signal_peptide.tab"}),
        ::testing::Values(stream_kind::fifo, stream_kind::descriptor)),
    [](const ::testing::TestParamInfo<model_stream_case>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == stream_kind::fifo ? "_fifo" : "_pipe_on_dev_fd");
    });

}  // namespace
}  // namespace quilon::tools
