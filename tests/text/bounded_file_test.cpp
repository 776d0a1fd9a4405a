/*
 * Checks the byte limit of read_bounded_file from both sides, at exactly the file's size and one
 * below it, then its statuses for sources that give no ordinary file content.
 */
#include "text/bounded_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quilon {
namespace {

// The name depends only on the run's seed, so keep one alive at a time: a second would overwrite
// the first's file.
struct scratch_file {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("bounded_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // test reads them.
    explicit scratch_file(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    ~scratch_file() { std::filesystem::remove(path); }
};

TEST(BoundedFile, ReadsUpToTheBoundAndRefusesOneByteMore) {
    const std::string text(70000, 'x');  // more than one read's buffer
    const scratch_file file(text);
    const bounded_file_read at_bound = read_bounded_file(file.path.string(), text.size());
    EXPECT_EQ(at_bound.status, bounded_read_status::read);
    EXPECT_EQ(at_bound.text, text);
    // 70000 bytes against a bound of 69999: the result carries no partial text.
    const bounded_file_read beyond = read_bounded_file(file.path.string(), text.size() - 1);
    EXPECT_EQ(beyond.status, bounded_read_status::too_large);
    EXPECT_TRUE(beyond.text.empty());
}

TEST(BoundedFile, EndlessDevicesMissingFilesAndFoldersAreRefused) {
    // The device never reaches an end, so only the bound can stop this read.
    EXPECT_EQ(read_bounded_file("/dev/zero", 1 << 20).status, bounded_read_status::too_large);
    EXPECT_EQ(read_bounded_file("/nonexistent/bounded_file_test", 10).status, bounded_read_status::unopened);
    const bounded_read_status folder = read_bounded_file(std::filesystem::temp_directory_path().string(), 10).status;
    // Opening a folder may fail at once or succeed and fail on the first read, depending on the
    // platform.
    EXPECT_TRUE(folder == bounded_read_status::unopened || folder == bounded_read_status::unreadable);
    const scratch_file empty("");
    // Zero bytes fit a bound of zero; only the status tells this empty text from a refusal.
    const bounded_file_read nothing = read_bounded_file(empty.path.string(), 0);
    EXPECT_EQ(nothing.status, bounded_read_status::read);
    EXPECT_TRUE(nothing.text.empty());
}

}  // namespace
}  // namespace quilon
