/*
 * Picks a model file by trying a fixed order of places, reads it into memory once and builds the
 * model from those bytes, together with a record describing the same bytes. The locating functions
 * only choose a name, and their short overloads supply the environment's directory and the
 * installed one to the long overloads. The loading functions report failure through `error` with
 * false or nullptr. Matrix loading also installs a fatal handler for its duration, because the
 * core stops through that handler, while the signal-peptide and learned readers hand their error
 * back in the result.
 */
#include "common/model_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quilon::tools {
namespace {

std::string matrix_file_in_dir(std::string_view directory) {
    return std::string(directory) + "/" + default_matrix_file;
}

// An empty directory yields the bare name, which means the current directory; locate_beside_matrix
// relies on this and guards against it.
std::string file_in(const std::filesystem::path& directory, std::string_view name) {
    return (directory / name).string();
}

// A fatal stop of the core while it reads a matrix file leaves the load with its reason:
// the tool reports the file as unreadable or unusable and ends as a tool does, not with
// the program's fatal line and status.
struct failed_matrix_read {
    int code = 0;
    // An errno value, or 0 when the report carries none.
    int system_error = 0;
};

// Throwing unwinds out of the core's reading code to the catch in load_matrices, so control does
// not go back into the read that failed.
void leave_failed_matrix_read(const fatal_report& report) { throw failed_matrix_read{report.code, report.system_error}; }

// Holds the replaced handler and puts it back on destruction, also while an exception unwinds.
// Copying is deleted because a second object would restore the handler a second time.
struct scoped_fatal_handler {
    fatal_handler previous;
    explicit scoped_fatal_handler(fatal_handler handler) : previous(set_fatal_handler(handler)) {}
    ~scoped_fatal_handler() { set_fatal_handler(previous); }
    scoped_fatal_handler(const scoped_fatal_handler&) = delete;
    scoped_fatal_handler& operator=(const scoped_fatal_handler&) = delete;
};

std::string unusable_because(int code) {
    return code == error_read_past_end ? "it ends inside a section" : "it cannot be read as a matrix file";
}

}  // namespace

std::string missing_named_file(std::string_view kind, const std::string& name) {
    if (file_exists(name)) return {};
    return std::string(kind) + " '" + name + "' not found";
}

std::string installed_data_dir() {
    std::error_code failure;
    // The error_code overload reports a failed lookup through `failure` instead of throwing, and
    // the caller then gets an empty directory.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure || executable.empty()) return {};
    // The path is folded as text, so nothing has to exist: with the usual layout, /opt/q/bin/tool
    // gives /opt/q/share/quilon.
    return (executable.parent_path() / QUILON_DATA_FROM_BIN).lexically_normal().string();
}

matrix_location locate_matrix_file(bool given, std::string_view given_name, std::string_view quilondir,
                                   std::string_view data_dir) {
    matrix_location location{given ? std::string(given_name) : std::string(default_matrix_file), {}};
    if (file_exists(location.file_name)) return location;
    if (given) {
        location.error = missing_named_file("matrix file", location.file_name);
        // The name stays in the result beside the error; the search below is for the default name
        // only.
        return location;
    }
    location.file_name = matrix_file_in(quilondir);
    // The last candidate is returned unchecked, so a matrix file found nowhere shows up as a read
    // error when it is loaded.
    if (!file_exists(location.file_name)) location.file_name = matrix_file_in_dir(data_dir);
    return location;
}

matrix_location locate_matrix_file(bool given, std::string_view given_name) {
    return locate_matrix_file(given, given_name, environment_value(matrix_dir_variable), installed_data_dir());
}

bool load_matrices(std::string_view file_name, int error_fd, matrix_set& matrices, std::string& error) {
    model_file_record loaded;
    return load_matrices(file_name, error_fd, matrices, error, loaded);
}

bool load_matrices(std::string_view file_name, int error_fd, matrix_set& matrices, std::string& error,
                   model_file_record& loaded) {
    const std::string name(file_name);
    // Returns false in every case, so that a failing path can set the message and leave in one
    // statement.
    const auto unreadable = [&](int system_error) {
        error = "cannot read the matrix file '" + name + "': " + std::strerror(system_error);
        return false;
    };
    // The core reads "-" and the empty name from standard input; a file of that name is meant here.
    if (name.empty()) return unreadable(ENOENT);
    // Only the core is given this spelling; messages and the record keep the name as the caller
    // wrote it.
    const std::string path = name == "-" ? "./-" : name;
    bool ok = false;
    try {
        // Declared inside the try block so that the previous handler is back before the catch body
        // runs.
        const scoped_fatal_handler leave(leave_failed_matrix_read);
        const std::string bytes = matrix_file_bytes(path);
        // Filled in before the bytes are parsed, so `loaded` can be set even when the matrices are
        // then refused; callers must go by the return value.
        loaded = describe_model_bytes(matrix_file_kind, name, bytes);
        ok = load_matrix_bytes(bytes, path, error_fd, matrices);
    } catch (const failed_matrix_read& failed) {
        // The system's reason is used only for open and read failures with a nonzero errno, since
        // strerror(0) would describe a success. Other codes concern the content and get the "not
        // usable" wording.
        const bool system_failure = failed.code == error_open_read || failed.code == error_reading;
        if (system_failure && failed.system_error != 0) return unreadable(failed.system_error);
        error = "the matrix file '" + name + "' is not usable: " + unusable_because(failed.code);
        return false;
    }
    // Reached when loading was refused without a fatal stop. On success `error` is left as it was,
    // not cleared.
    if (!ok) error = "the matrix file '" + name + "' is not usable";
    return ok;
}

std::string locate_beside_matrix(std::string_view matrix_file, std::string_view name, std::string_view quilondir,
                                 std::string_view data_dir) {
    // For "data/matrix.tab" this is "data/" plus the name; for a plain "matrix.tab" the parent
    // path is empty and the current directory is searched.
    const std::string beside = file_in(std::filesystem::path(matrix_file).parent_path(), name);
    if (file_exists(beside)) return beside;
    const std::string named = file_in(quilondir, name);
    // Without the check for an empty quilondir, file_in would give the bare name and a file in the
    // current directory would be taken by mistake.
    if (!quilondir.empty() && file_exists(named)) return named;
    return file_in(data_dir, name);
}

std::string locate_signal_file(std::string_view matrix_file, std::string_view quilondir, std::string_view data_dir) {
    return locate_beside_matrix(matrix_file, signal_file_name, quilondir, data_dir);
}

std::string locate_signal_file(std::string_view matrix_file) {
    return locate_signal_file(matrix_file, environment_value(matrix_dir_variable), installed_data_dir());
}

std::string locate_learned_model_file(std::string_view matrix_file) {
    return locate_beside_matrix(matrix_file, default_learned_model_file, environment_value(matrix_dir_variable),
                                installed_data_dir());
}

std::string learned_model_file_used(const std::string& named_file, const std::string& matrix_file) {
    // A named file is passed on without a check or fallback, so a wrong name fails in the load
    // rather than selecting another model.
    return named_file.empty() ? locate_learned_model_file(matrix_file) : named_file;
}

std::unique_ptr<learned_topology_model> load_learned(const std::string& named_file, const std::string& matrix_file,
                                                     std::string& error) {
    model_file_record loaded;
    return load_learned(named_file, matrix_file, error, loaded);
}

namespace {

// A model file read once: its bytes, then the model made from them by `parse` (a result
// with `model` and `error`), and the record of those very bytes.
template <typename Model, typename Parse>
std::unique_ptr<Model> load_model_once(const std::string& path, std::string_view kind,
                                       model_file_bytes (*read_bytes)(const std::string&), Parse parse,
                                       std::string& error, model_file_record& loaded) {
    // The bytes stay const through parsing, so the record made afterwards describes exactly what
    // the parser saw. Unlike load_matrices, this sets `loaded` only on success, and it leaves
    // `error` empty then.
    const model_file_bytes file = read_bytes(path);
    error = file.error;
    if (!error.empty()) return nullptr;
    auto read = parse(file.bytes, path);
    error = read.error;
    if (!error.empty()) return nullptr;
    loaded = describe_model_bytes(kind, path, file.bytes);
    return std::make_unique<Model>(std::move(read.model));
}

}  // namespace

std::unique_ptr<learned_topology_model> load_learned(const std::string& named_file, const std::string& matrix_file,
                                                     std::string& error, model_file_record& loaded) {
    return load_model_once<learned_topology_model>(learned_model_file_used(named_file, matrix_file), learned_file_kind,
                                                   learned_model_file_bytes, load_learned_model_bytes, error, loaded);
}

std::string signal_file_used(const std::string& named_file, const std::string& matrix_file) {
    return named_file.empty() ? locate_signal_file(matrix_file) : named_file;
}

std::unique_ptr<signal_peptide_model> load_signal_model(const std::string& named_file, const std::string& matrix_file,
                                                        std::string& error) {
    model_file_record loaded;
    return load_signal_model(named_file, matrix_file, error, loaded);
}

std::unique_ptr<signal_peptide_model> load_signal_model(const std::string& named_file, const std::string& matrix_file,
                                                        std::string& error, model_file_record& loaded) {
    return load_model_once<signal_peptide_model>(signal_file_used(named_file, matrix_file), signal_file_kind,
                                                 signal_peptide_file_bytes, read_signal_peptide_bytes, error, loaded);
}

}  // namespace quilon::tools
