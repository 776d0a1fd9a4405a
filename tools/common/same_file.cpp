/*
 * Detects when two names or streams of a run mean the same regular file. Each file_use is reduced
 * by key_of to a comparable key, or to none when it takes no part. same_file_refusal compares the
 * outputs with the inputs and with each other, while existing_files_of keeps the keys of present
 * files for later lookups by is_one_of.
 */
#include "common/same_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace quilon::tools {
namespace {

struct file_key {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string absolute_name;  // for a file not yet there

    // The exists flag is compared too, so a file that is there never equals one known only by its
    // name.
    bool operator==(const file_key&) const = default;
};

std::optional<file_key> key_of_status(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return file_key{true, status.st_dev, status.st_ino, {}};
}

// No key: nothing to compare (a device, a pipe, a directory, a stream that is not open).
std::optional<file_key> key_of(const file_use& use) {
    struct stat status {};
    if (use.fd >= 0) return ::fstat(use.fd, &status) == 0 ? key_of_status(status) : std::nullopt;
    if (use.path.empty() || use.path == "-") return std::nullopt;
    if (::stat(use.path.c_str(), &status) == 0) return key_of_status(status);
    std::error_code failure;
    // weakly_canonical resolves the part of the path that exists, links included, and only
    // normalises the rest, so ./a.tsv and a.tsv give one key before either is created.
    const std::filesystem::path name = std::filesystem::weakly_canonical(std::filesystem::absolute(use.path), failure);
    if (failure) return std::nullopt;
    return file_key{false, 0, 0, name.string()};
}

}  // namespace

file_use named_file(std::string description, std::string path) { return {std::move(description), std::move(path), -1}; }

file_use standard_stream(std::string description, int fd) { return {std::move(description), {}, fd}; }

std::string same_file_refusal(const std::vector<file_use>& inputs, const std::vector<file_use>& outputs) {
    std::vector<std::pair<file_key, const file_use*>> seen;
    for (const file_use& input : inputs)
        if (const auto key = key_of(input); key && key->exists) seen.emplace_back(*key, &input);
    for (const file_use& output : outputs) {
        const auto key = key_of(output);
        if (!key) continue;
        for (const auto& [other, use] : seen)
            if (other == *key)
                return output.description + " is the same file as " + use->description + "; nothing was written";
        // Added only after its own check, so an output is compared with those before it and not
        // with itself.
        seen.emplace_back(*key, &output);
    }
    return {};
}

existing_files existing_files_of(const std::vector<file_use>& uses) {
    existing_files files;
    for (const file_use& use : uses)
        if (const auto key = key_of(use); key && key->exists) files.keys.emplace_back(key->device, key->inode);
    return files;
}

bool is_one_of(const existing_files& files, const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const std::pair<std::uint64_t, std::uint64_t> key{status.st_dev, status.st_ino};
    return std::find(files.keys.begin(), files.keys.end(), key) != files.keys.end();
}

}  // namespace quilon::tools
