#include <gtest/gtest.h>

#include <filesystem>

#include "common/model_files.h"
#include "support/run_binary.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;

// The choice of the program, then the installed data directory. Names are absolute so
// that the current directory of the test does not matter, except for the default name.
TEST(ScanMatrix, FoundAsTheProgramFindsItThenInTheDataDirectory) {
    const quilon::test::temp_dir dir;
    const fs::path given = dir.path / "given.tab";
    const fs::path env_dir = dir.path / "env";
    const fs::path data_dir = dir.path / "data";
    fs::create_directories(env_dir);
    fs::create_directories(data_dir);
    const std::string env_matrix = (env_dir / "matrix.tab").string();
    const std::string data_matrix = (data_dir / "matrix.tab").string();

    quilon::test::write_file(given, "x");
    EXPECT_EQ(locate_matrix_file(true, given.string(), env_dir.string(), data_dir.string()).file_name, given.string());
    EXPECT_EQ(locate_matrix_file(true, given.string(), env_dir.string(), data_dir.string()).notice, "");

    // A given name that does not exist is replaced, with a notice; the directory of
    // QUILONDIR comes first, then the data directory.
    const std::string missing = (dir.path / "missing.tab").string();
    quilon::test::write_file(env_matrix, "x");
    const matrix_location from_env = locate_matrix_file(true, missing, env_dir.string(), data_dir.string());
    EXPECT_EQ(from_env.file_name, env_matrix);
    EXPECT_EQ(from_env.notice, "matrix file '" + missing + "' not found, using '" + env_matrix + "'");
    fs::remove(env_matrix);
    EXPECT_EQ(locate_matrix_file(true, missing, env_dir.string(), data_dir.string()).file_name, data_matrix);
    quilon::test::write_file(data_matrix, "x");
    EXPECT_EQ(locate_matrix_file(true, missing, env_dir.string(), data_dir.string()).file_name, data_matrix);
    // Without QUILONDIR the program looks at "/matrix.tab".
    EXPECT_EQ(locate_matrix_file(true, missing, "", data_dir.string()).file_name,
              fs::exists("/matrix.tab") ? "/matrix.tab" : data_matrix);
    // Without a name, "matrix.tab" of the current directory comes first, silently.
    if (!fs::exists("matrix.tab")) {
        const matrix_location by_default = locate_matrix_file(false, "", env_dir.string(), data_dir.string());
        EXPECT_EQ(by_default.file_name, data_matrix);
        EXPECT_EQ(by_default.notice, "");
    }
}

}  // namespace
}  // namespace quilon::tools
