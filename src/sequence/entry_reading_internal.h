// Internal to src/sequence: the state that recognition and the layout readers share
// while one sequence file is read, the lines they read, and the readers themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text_file.h"
#include "sequence/sequence_file.h"

namespace quilon {

// The lines of an open sequence file, each cut at seq_line_capacity. Asking for a line
// when none is left gives an empty line.
struct seq_lines {
    text_file* file = nullptr;
};

bool lines_at_end(seq_lines& lines);
std::string next_line(seq_lines& lines);

// Everything one read of a sequence file works on.
struct entry_reading {
    seq_lines lines;
    std::string current_line;
    std::string first_line;  // the first non-blank line whole, for the plain layout
    std::int64_t max_length = 0;
    sequence_read result;
};

bool is_blank_line(std::string_view line);
bool begins_with(std::string_view line, std::string_view text);
bool contains(std::string_view line, std::string_view text);

// The line without its first `cut` characters, kept to the title capacity.
std::string title_after(std::string_view line, std::size_t cut);

// Appends the line's residue characters under the maximal length; a residue beyond it is
// dropped and makes the status read_too_long.
void append_residues(entry_reading& reading, std::string_view line);

// How an entry ends: whether it ends at a line, and which part of that ending line still
// belongs to the entry (empty when none does).
struct entry_end {
    bool ends = false;
    std::string_view kept_part;
};
using end_test = entry_end (*)(std::string_view line);

entry_end ig_end(std::string_view line);
entry_end strider_end(std::string_view line);
entry_end genbank_end(std::string_view line);
entry_end nbrf_end(std::string_view line);
entry_end fasta_end(std::string_view line);
entry_end embl_end(std::string_view line);
entry_end parenthesis_end(std::string_view line);
entry_end grouped_end(std::string_view line);

// The body loop that eight layouts share. With take_first, current_line is the body's
// first line and is taken without the end test; otherwise it is the line before the body.
void read_entry_body(entry_reading& reading, bool take_first, end_test ends_entry);

// The readers; each finds the file positioned after current_line, which holds the line
// that decided the layout.
void read_ig_entry(entry_reading& reading);
void read_genbank_entry(entry_reading& reading);
void read_nbrf_entry(entry_reading& reading);
void read_embl_entry(entry_reading& reading);
void read_gcg_entry(entry_reading& reading);
void read_strider_entry(entry_reading& reading);
void read_grouped_entry(entry_reading& reading);
void read_fasta_entry(entry_reading& reading);
void read_parenthesis_entry(entry_reading& reading);
// first_line holds the first non-blank line, entry_title its first 255 bytes, and
// current_line the line after it.
void read_plain_entry(entry_reading& reading);

inline constexpr int gcg_scan_limit = 801;

// A blank at positions 1, 5, 9, ... and a non-blank elsewhere; the last character of a
// line longer than one is not examined. An empty line is not grouped.
bool is_grouped_line(std::string_view line);

// Decides the layout of the freshly opened file and calls its reader; sets read_no_data
// when the file has no non-blank line.
void recognise_format(entry_reading& reading);

}  // namespace quilon
