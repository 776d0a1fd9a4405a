// Outputs that would destroy an input: before anything is written, an output that is the
// same file as an input or as another output is refused.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quilon::tools {

struct file_use {
    std::string description;  // how messages name it, e.g. "input file a.fasta"
    std::string path;         // the name given; not used for a standard stream
    int fd = -1;              // a standard stream, known by its descriptor
};

file_use named_file(std::string description, std::string path);
file_use standard_stream(std::string description, int fd);

// The message for the first output that is the same file as an input or as an output
// before it, empty when there is none. Existing files compare by device and inode, so
// links and other spellings of a name count; only regular files take part (two uses of
// /dev/null clash with nothing). Outputs that do not exist yet compare by their absolute,
// normalised name.
std::string same_file_refusal(const std::vector<file_use>& inputs, const std::vector<file_use>& outputs);

// The regular files among `uses` as they stand now, by device and inode, for testing many
// names against them (a name not there yet is none of them).
struct existing_files {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
};
existing_files existing_files_of(const std::vector<file_use>& uses);
// Whether `path` now reaches one of those files, by any link or spelling.
bool is_one_of(const existing_files& files, const std::string& path);

}  // namespace quilon::tools
