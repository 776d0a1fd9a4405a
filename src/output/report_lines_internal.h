// Internal to src/output: small writing steps shared by the report sections and the side
// files.
#pragma once

#include <cstdint>
#include <string_view>

#include "quilon.h"
#include "text/text_file.h"
#include "text/text_output.h"

namespace quilon {

// Writes a literal and ends the line (and with it the write statement).
inline void write_line(text_file& f, std::string_view text) {
    write_text(f, text);
    write_line_end(f);
}

// Residues from one end of the helix to the other, both ends counted. Taken in 64 bits so
// that no pair of positions can overflow it.
inline std::int64_t helix_length(const helix& h) {
    return static_cast<std::int64_t>(h.to_pos) - h.from_pos + 1;
}

}  // namespace quilon
