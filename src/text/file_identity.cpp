#include "text/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "text/text_file.h"

namespace quilon {
namespace {

namespace fs = std::filesystem;

// Symbolic links followed as opening for writing follows them (a dangling one creates its
// target), a bounded number of times as the system does.
constexpr int max_links_followed = 40;

bool is_symbolic_link(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Empty when the name cannot be resolved.
std::string creation_path(const std::string& name) {
    std::error_code failure;
    fs::path path = fs::absolute(name, failure);
    for (int followed = 0; !failure && followed < max_links_followed && is_symbolic_link(path); ++followed) {
        const fs::path target = fs::read_symlink(path, failure);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    if (failure) return {};
    const fs::path normal = fs::weakly_canonical(path, failure);
    return failure ? std::string() : normal.string();
}

}  // namespace

file_identity identify_file(std::string_view name) {
    if (names_standard_stream(name) || name.find('\0') != std::string_view::npos) return {};
    const std::string path(name);
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return {};
        return {file_identity::kind::existing, static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino), {}};
    }
    if (errno != ENOENT) return {};  // a name that cannot be reached cannot be written either
    std::string created = creation_path(path);
    if (created.empty()) return {};
    return {file_identity::kind::missing, 0, 0, std::move(created)};
}

bool same_file(const file_identity& a, const file_identity& b) {
    return a.what != file_identity::kind::none && a == b;
}

}  // namespace quilon
