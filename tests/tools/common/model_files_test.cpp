#include <gtest/gtest.h>

#include <filesystem>

#include "common/model_files.h"
#include "support/run_binary.h"

namespace quilon::tools {
namespace {

namespace fs = std::filesystem;

// A named file as named; without a name, the choice of the program, then the installed
// data directory. Names are absolute so that the current directory of the test does not
// matter, except for the default name.
TEST(ScanMatrix, NamedAsNamedElseFoundAsTheProgramFindsItThenInTheDataDirectory) {
    const quilon::test::temp_dir dir;
    const fs::path given = dir.path / "given.tab";
    const fs::path env_dir = dir.path / "env";
    const fs::path data_dir = dir.path / "data";
    fs::create_directories(env_dir);
    fs::create_directories(data_dir);
    const std::string env_matrix = (env_dir / "matrix.tab").string();
    const std::string data_matrix = (data_dir / "matrix.tab").string();

    quilon::test::write_file(given, "x");
    const matrix_location named = locate_matrix_file(true, given.string(), env_dir.string(), data_dir.string());
    EXPECT_EQ(named.file_name, given.string());
    EXPECT_EQ(named.error, "");

    // A named file that does not exist is an error, even with a matrix in QUILONDIR and
    // in the data directory: a typo must not change the model.
    const std::string missing = (dir.path / "missing.tab").string();
    quilon::test::write_file(env_matrix, "x");
    quilon::test::write_file(data_matrix, "x");
    const matrix_location typo = locate_matrix_file(true, missing, env_dir.string(), data_dir.string());
    EXPECT_EQ(typo.file_name, missing);
    EXPECT_EQ(typo.error, "matrix file '" + missing + "' not found");

    // Without a name, "matrix.tab" of the current directory comes first, then QUILONDIR's,
    // then the data directory's, silently.
    if (!fs::exists("matrix.tab")) {
        const matrix_location from_env = locate_matrix_file(false, "", env_dir.string(), data_dir.string());
        EXPECT_EQ(from_env.file_name, env_matrix);
        EXPECT_EQ(from_env.error, "");
        fs::remove(env_matrix);
        const matrix_location by_default = locate_matrix_file(false, "", env_dir.string(), data_dir.string());
        EXPECT_EQ(by_default.file_name, data_matrix);
        EXPECT_EQ(by_default.error, "");
        // Without QUILONDIR the program looks at "/matrix.tab".
        EXPECT_EQ(locate_matrix_file(false, "", "", data_dir.string()).file_name,
                  fs::exists("/matrix.tab") ? "/matrix.tab" : data_matrix);
    }
}

// The installed data directory lies beside the bin directory of the running executable.
TEST(ScanMatrix, InstalledDataDirectoryIsBesideTheExecutablesBinDirectory) {
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(installed_data_dir(), (executable.parent_path() / QUILON_DATA_FROM_BIN).lexically_normal().string());
    EXPECT_EQ(fs::path(installed_data_dir()).filename(), "quilon");
}

}  // namespace
}  // namespace quilon::tools
