// Finding the signal-peptide file that goes with a matrix file.
#pragma once

#include <string>
#include <string_view>

namespace quilon::tools {

inline constexpr std::string_view signal_file_name = "signal_peptide.tab";

// The file beside the matrix file (in its directory); when that does not exist, the one
// in the directory named by QUILONDIR (passed as quilondir); when that does not exist
// either, the one in the installed data directory. The result may not exist.
std::string locate_signal_file(std::string_view matrix_file, std::string_view quilondir, std::string_view data_dir);

// The same, with QUILONDIR from the environment and the data directory the tools were
// built for.
std::string locate_signal_file(std::string_view matrix_file);

}  // namespace quilon::tools
