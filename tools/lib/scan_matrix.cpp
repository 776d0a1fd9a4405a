/*
 * Finds the matrix file by trying a fixed series of places and then loads it, turning failures
 * into a message for the caller. Locating does not promise a readable file, so load_matrices makes
 * its own check.
 */
#include "scan_matrix.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run/run_program.h"
#include "run/run_settings.h"
#include "run/text_io.h"

namespace quilon::tools {
namespace {

std::string in_directory(std::string_view directory) {
    return std::string(directory) + "/" + default_matrix_file;
}

}  // namespace

matrix_location locate_matrix_file(bool given, std::string_view given_name, std::string_view quilondir,
                                   std::string_view data_dir) {
    matrix_location location{given ? std::string(given_name) : std::string(default_matrix_file), {}};
    if (file_exists(location.file_name)) return location;
    if (given) location.notice = "matrix file '" + std::string(given_name) + "' not found";
    location.file_name = cut_text(in_directory(quilondir));
    if (!file_exists(location.file_name)) location.file_name = in_directory(data_dir);
    // The notice is completed last because the file used instead is known only now. It stays empty
    // when no name was given, so falling back from the default is silent.
    if (!location.notice.empty()) location.notice += ", using '" + location.file_name + "'";
    return location;
}

matrix_location locate_matrix_file(bool given, std::string_view given_name) {
    return locate_matrix_file(given, given_name, environment_value(matrix_dir_variable), QUILON_DATA_DIR);
}

bool load_matrices(std::string_view file_name, int error_fd, matrix_set& matrices, std::string& error) {
    const std::string name(file_name);
    // Checked ahead of the loader so that errno still holds the system's reason for the message; a
    // readable file with bad contents gets the other message below.
    if (::access(name.c_str(), R_OK) != 0) {
        error = "cannot read the matrix file '" + name + "': " + std::strerror(errno);
        return false;
    }
    // The text layer reads "-" from standard input; a file of that name is meant here.
    const std::string path = name == "-" ? "./-" : name;
    console con;
    open_console(con, -1, error_fd, error_fd);
    if (load_matrix_set(con, path, matrices)) return true;
    error = "the matrix file '" + name + "' is not usable";
    return false;
}

}  // namespace quilon::tools
