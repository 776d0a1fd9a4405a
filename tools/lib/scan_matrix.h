// Finding and loading the matrix file for the batch tools.
#pragma once

#include <string>
#include <string_view>

#include "quilon.h"

namespace quilon::tools {

struct matrix_location {
    std::string file_name;  // the file to load; it may not exist
    std::string notice;     // set when a file named on the command line was passed over
};

// As the program chooses: the given name, else "matrix.tab" in the current directory;
// when that does not exist, "matrix.tab" in the directory named by QUILONDIR (passed as
// quilondir); when that does not exist either, "matrix.tab" in the installed data
// directory.
matrix_location locate_matrix_file(bool given, std::string_view given_name, std::string_view quilondir,
                                   std::string_view data_dir);

// The same, with QUILONDIR from the environment and the data directory the tools were
// built for.
matrix_location locate_matrix_file(bool given, std::string_view given_name);

// Loads the seven sections; the per-section error lines go to error_fd. On failure
// `error` tells what went wrong and false is returned.
bool load_matrices(std::string_view file_name, int error_fd, matrix_set& matrices, std::string& error);

}  // namespace quilon::tools
