// Telling an output that would destroy an input: the same file by any name, link or
// descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/same_file.h"
#include "support/run_binary.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;

TEST(SameFile, ComparesFilesByIdentityAndNewNamesByTheirAbsoluteForm) {
    const quilon::test::temp_dir dir;
    const std::string in = (dir.path / "in.txt").string();
    quilon::test::write_file(in, "data");
    fs::create_directory(dir.path / "sub");
    // A second directory entry for the same file: the paths differ, so only the identity of the
    // file on disk can reveal the clash.
    fs::create_hard_link(in, dir.path / "hard.txt");
    const std::string new_name = (dir.path / "new.txt").string();
    // Neither spelling of new.txt exists yet, so there is no file identity to compare; the two
    // match only once "sub/.." is resolved.
    const std::string other_new = (dir.path / "sub/../new.txt").string();
    // Plays a standard output redirected onto the input. Without O_TRUNC, opening leaves the data
    // in place.
    const int descriptor = ::open(in.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(descriptor, 0);
    struct row {
        std::vector<file_use> inputs;
        std::vector<file_use> outputs;
        std::string refusal;
    };
    // An empty refusal means the run may go on. Two outputs can clash as well, and the later one
    // is named first ("b is the same file as a"). Devices, directories, "-" and empty names never
    // clash here, even with themselves. Descriptor 1000 stands for a closed stream, so the test
    // process must not have it open.
    const std::vector<row> rows = {
        {{named_file("in", in)}, {named_file("out", in)}, "out is the same file as in; nothing was written"},
        {{named_file("in", in)},
         {named_file("out", (dir.path / "hard.txt").string())},
         "out is the same file as in; nothing was written"},
        {{named_file("in", in)},
         {standard_stream("stream", descriptor)},
         "stream is the same file as in; nothing was written"},
        {{named_file("in", in)},
         {named_file("a", new_name), named_file("b", other_new)},
         "b is the same file as a; nothing was written"},
        {{named_file("in", in)}, {named_file("a", new_name), named_file("b", (dir.path / "other").string())}, ""},
        {{named_file("in", "/dev/null")}, {named_file("out", "/dev/null")}, ""},
        {{named_file("in", (dir.path / "sub").string())}, {named_file("out", (dir.path / "sub").string())}, ""},
        {{named_file("in", "-"), named_file("unset", "")}, {named_file("out", "-"), named_file("none", "")}, ""},
        {{named_file("in", in)}, {standard_stream("closed", 1000)}, ""},
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(same_file_refusal(rows[k].inputs, rows[k].outputs), rows[k].refusal);
    }
    ::close(descriptor);
}

}  // namespace
}  // namespace quilon::tools
