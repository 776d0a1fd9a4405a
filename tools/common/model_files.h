// Finding and loading the model files of the tools: the matrix file, and the signal-peptide
// file and the learned model file that go with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/provenance.h"
#include "quilon.h"

namespace quilon::tools {

// The data directory of the installation the running tool belongs to: share/quilon
// beside its bin directory (<bin>/../share/quilon for the usual layout), found from the
// executable's own path, so that an installation under any prefix, or moved, finds its
// files without an environment variable. Empty when the executable's path is unknown.
std::string installed_data_dir();

// The error for a model file named on the command line that does not exist ("matrix file
// 'x.tab' not found", `kind` being "matrix file"); empty when the file exists. The tools
// stop on it as on a wrong command line: falling back to another file would change the
// model unnoticed.
std::string missing_named_file(std::string_view kind, const std::string& name);

struct matrix_location {
    std::string file_name;  // the file to load; it may not exist
    std::string error;      // set when a file named on the command line does not exist
};

// A file named on the command line is used as named: when it does not exist, that is an
// error, since falling back to another file would change the model unnoticed. Without a
// name, as the program chooses: "matrix.tab" in the current directory; when that does not
// exist, "matrix.tab" in the directory named by QUILONDIR (passed as quilondir); when that
// does not exist either, "matrix.tab" in the installed data directory.
matrix_location locate_matrix_file(bool given, std::string_view given_name, std::string_view quilondir,
                                   std::string_view data_dir);

// The same, with QUILONDIR from the environment and the installed data directory.
matrix_location locate_matrix_file(bool given, std::string_view given_name);

// Loads the seven sections; the per-section error lines go to error_fd. On failure
// `error` tells what went wrong and false is returned.
bool load_matrices(std::string_view file_name, int error_fd, matrix_set& matrices, std::string& error);

// The same, the file read once; `loaded` is the record of the bytes the matrices came from.
bool load_matrices(std::string_view file_name, int error_fd, matrix_set& matrices, std::string& error,
                   model_file_record& loaded);


inline constexpr std::string_view signal_file_name = "signal_peptide.tab";

// The file `name` beside the matrix file (in its directory); when that does not exist, the
// one in the directory named by QUILONDIR (passed as quilondir); when that does not exist
// either, the one in the installed data directory. The result may not exist.
std::string locate_beside_matrix(std::string_view matrix_file, std::string_view name, std::string_view quilondir,
                                 std::string_view data_dir);

// locate_beside_matrix for the signal-peptide file.
std::string locate_signal_file(std::string_view matrix_file, std::string_view quilondir, std::string_view data_dir);

// The same, with QUILONDIR from the environment and the installed data directory.
std::string locate_signal_file(std::string_view matrix_file);

// The signal-peptide file a tool uses: the one named, or the one that goes with the matrix file.
std::string signal_file_used(const std::string& named_file, const std::string& matrix_file);

// The signal-peptide model a tool uses: the file named, or the one that goes with the
// matrix file. nullptr with `error` set when it cannot be read.
std::unique_ptr<signal_peptide_model> load_signal_model(const std::string& named_file, const std::string& matrix_file,
                                                        std::string& error);
// The same, the file read once; `loaded` is the record of the bytes the model came from.
std::unique_ptr<signal_peptide_model> load_signal_model(const std::string& named_file, const std::string& matrix_file,
                                                        std::string& error, model_file_record& loaded);

// The learned model file (topology_model.txt) found as the signal-peptide file is, with
// QUILONDIR from the environment and the data directory the tools were built for.
std::string locate_learned_model_file(std::string_view matrix_file);

// The learned model file a tool uses: the one named, or the one that goes with the matrix file.
std::string learned_model_file_used(const std::string& named_file, const std::string& matrix_file);

// The learned model a tool uses: the file named (which must exist), or the one that goes
// with the matrix file. nullptr with `error` set when it cannot be read.
std::unique_ptr<learned_topology_model> load_learned(const std::string& named_file, const std::string& matrix_file,
                                                     std::string& error);
// The same, the file read once; `loaded` is the record of the bytes the model came from.
std::unique_ptr<learned_topology_model> load_learned(const std::string& named_file, const std::string& matrix_file,
                                                     std::string& error, model_file_record& loaded);

}  // namespace quilon::tools
