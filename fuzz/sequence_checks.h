// The rules every read of a sequence file keeps, whatever the file holds.
#pragma once

#include <algorithm>
#include <string_view>

#include "harness.h"
#include "sequence/sequence_file.h"

namespace quilon::fuzz {

// A line is read up to seq_line_capacity bytes; it is blank when those hold blanks only.
inline bool has_non_blank_line(std::string_view content) {
    // An empty line counts as blank too, but a tab or a carriage return makes a line non-blank,
    // since only the space is looked for.
    while (!content.empty()) {
        const std::size_t lf = std::min(content.find('\n'), content.size());
        const std::string_view line = content.substr(0, std::min(lf, seq_line_capacity));
        if (line.find_first_not_of(' ') != std::string_view::npos) return true;
        // Without a last LF, find gives npos; clamping to the size here and above keeps
        // remove_prefix within the view and ends the loop.
        content.remove_prefix(std::min(lf + 1, content.size()));
    }
    return false;
}

// The content must come without its byte-order mark, or the mark's bytes would count as a
// non-blank line in the last check.
inline void check_sequence_read(const sequence_read& read, std::string_view content) {
    require(read.status == read_ok || read.status == read_no_data || read.status == read_too_long,
            "unknown read status");
    require(read.residues.size() <= static_cast<std::size_t>(max_seq_len), "more residues stored than the maximum");
    // This holds one way only: exactly max_seq_len residues fill the buffer and may still be
    // read_ok.
    require(read.status != read_too_long || read.residues.size() == static_cast<std::size_t>(max_seq_len),
            "too long, yet the buffer is not full");
    for (const char c : read.residues) require(is_residue_char(c), "a stored byte is no residue character");
    require(read.format_code >= 0 && read.format_code <= layout_plain, "format code outside 0..10");
    require((read.status == read_no_data) == (read.format_code == 0), "no data exactly when no reader ran");
    require(read.entry_title.size() <= 255, "entry title longer than 255");
    require(read.entries_seen >= 0 && read.entries_seen <= 1, "more than one entry begun");
    // The reverse is allowed: a reader may run and begin no entry, as when an IG file ends before
    // its residues.
    require(read.format_code != 0 || read.entries_seen == 0, "an entry begun without a reader");
    require(has_non_blank_line(content) == (read.status != read_no_data), "no data exactly when no non-blank line");
}

inline void check_loaded_sequence(const sequence_read& read, int result, const seq_buffer& sequence) {
    const auto stored = static_cast<std::int64_t>(read.residues.size());
    // A full buffer is no good load even when the read was ok: stored must stay below max_seq_len.
    const bool good = read.status == read_ok && stored >= 1 && stored < max_seq_len;
    require(result == (good ? 0 : 1), "load result differs from the read");
    // The length follows the read status, not the load result. An ok read of exactly max_seq_len
    // residues gives result 1 and yet that full length; a read that was too long gives length 0.
    const std::int64_t expected_length = read.status == read_ok ? stored : 0;
    require(sequence.length == expected_length, "length after the load differs from the read");
    require(static_cast<std::int64_t>(sequence.residues.size()) >= sequence.length, "length beyond the residues held");
    for (std::int64_t p = 0; p < sequence.length; ++p) {
        const char c = sequence.residues[static_cast<std::size_t>(p)];
        const char r = read.residues[static_cast<std::size_t>(p)];
        // Upper-casing belongs to a successful load; after a refused one the residues must still
        // be as they were read.
        require(c == (good ? upcase_char(r) : r), "loaded residue differs from the read one");
    }
}

}  // namespace quilon::fuzz
