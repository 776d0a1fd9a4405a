/*
 * Picks the signal-peptide file by trying the matrix file's own directory first; a bare name such
 * as "matrix.tab" has an empty parent path, which means the current directory.
 */
#include "signal_files.h"

#include <filesystem>

#include "quilon.h"

namespace quilon::tools {

namespace {

std::string in_directory(const std::filesystem::path& directory) {
    return (directory / signal_file_name).string();
}

}  // namespace

std::string locate_signal_file(std::string_view matrix_file, std::string_view quilondir, std::string_view data_dir) {
    const std::string beside = in_directory(std::filesystem::path(matrix_file).parent_path());
    if (file_exists(beside)) return beside;
    const std::string named = in_directory(quilondir);
    // An empty quilondir would give a bare file name, found in the current directory, so it is
    // ruled out here.
    if (!quilondir.empty() && file_exists(named)) return named;
    return in_directory(data_dir);
}

std::string locate_signal_file(std::string_view matrix_file) {
    return locate_signal_file(matrix_file, environment_value(matrix_dir_variable), QUILON_DATA_DIR);
}

}  // namespace quilon::tools
