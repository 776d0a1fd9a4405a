// Which file a name reaches, so that two names can be told to reach the same one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quilon {

struct file_identity {
    enum class kind { none, existing, missing };
    // none: a standard stream, a name the system cannot take, or an entry that is no regular
    // file (a device, a pipe, a directory): writing there destroys no file.
    kind what = kind::none;
    std::uint64_t device = 0;  // existing: by device and inode, so every link and spelling counts
    std::uint64_t inode = 0;
    std::string path;          // missing: the absolute name it would be created under

    bool operator==(const file_identity&) const = default;
};

// Looks the name up now: a file made later under it has another identity then.
file_identity identify_file(std::string_view name);

// Whether both reach one regular file, or would both create the same one.
bool same_file(const file_identity& a, const file_identity& b);

}  // namespace quilon
