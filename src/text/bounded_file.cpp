/*
 * Gathers the file in 64 KiB chunks, so an endless source adds at most one chunk beyond the bound.
 */
#include "text/bounded_file.h"

#include <fstream>

namespace quilon {

bounded_file_read read_bounded_file(const std::string& path, std::size_t most_bytes) {
    bounded_file_read result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.status = bounded_read_status::unopened;
        return result;
    }
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        // A short last read sets failbit, yet gcount() still counts its bytes.
        result.text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (result.text.size() > most_bytes) {
            result.text.clear();
            result.status = bounded_read_status::too_large;
            return result;
        }
    }
    // A normal end leaves only eofbit and failbit; badbit means the text is partial.
    if (in.bad()) {
        result.text.clear();
        result.status = bounded_read_status::unreadable;
    }
    return result;
}

}  // namespace quilon
