// Reading every entry of a file through the scanner's reader, and writing gzip files, for
// the tests of the reader.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/sequence_input.h"

namespace quilon::tools::test {

struct read_item {
    entry_status status;
    sequence_entry entry;
    std::string message;

    bool operator==(const read_item& other) const {
        return status == other.status && entry.id == other.entry.id && entry.description == other.entry.description &&
               entry.residues == other.entry.residues && message == other.message;
    }
};

// Appends the entries the reader gives until its end or a failure; false after a failure.
inline bool read_entries(entry_reader& reader, std::vector<read_item>& items) {
    for (;;) {
        read_item item;
        const entry_result result = read_next_entry(reader, item.entry);
        if (result.status == entry_status::end) return true;
        item.status = result.status;
        item.message = result.message;
        items.push_back(std::move(item));
        if (result.status == entry_status::failed) return false;
    }
}

// Every entry of the file, read entry by entry.
inline std::vector<read_item> read_all(const std::string& path) {
    entry_reader reader;
    std::string error;
    EXPECT_TRUE(open_entry_reader(reader, path, 0, error)) << error;
    std::vector<read_item> items;
    read_entries(reader, items);
    return items;
}

inline void write_gzip(const std::string& path, const std::string& content, const char* mode = "wb6") {
    gzFile file = gzopen(path.c_str(), mode);
    ASSERT_NE(file, nullptr);
    for (std::size_t done = 0; done < content.size();) {
        const auto piece = static_cast<unsigned>(std::min<std::size_t>(content.size() - done, 1 << 20));
        ASSERT_EQ(gzwrite(file, content.data() + done, piece), static_cast<int>(piece));
        done += piece;
    }
    ASSERT_EQ(gzclose(file), Z_OK);
}

}  // namespace quilon::tools::test
