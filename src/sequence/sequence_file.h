// The one protein sequence a run predicts on, and the reading of sequence files
// (the residue rule is in quilon.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quilon.h"
#include "text/text_file.h"

namespace quilon {

inline constexpr std::size_t work_buffer_size = 32001;
// Lines of a sequence file are read up to this many bytes; the rest of a longer line is
// skipped. Long enough for a sequence written on one line.
inline constexpr std::size_t seq_line_capacity = 65536;
// A read never stores more residues than the work buffer holds, whatever maximum it is given.
inline constexpr std::int64_t max_stored_residues = static_cast<std::int64_t>(work_buffer_size) - 1;

struct seq_buffer {
    // residues[p - 1] is the residue at sequence position p; only the first `length`
    // bytes carry meaning.
    std::string residues;
    std::int64_t length = 0;
};

enum read_status : int {
    read_ok = 0,
    read_no_data = -2,
    read_too_long = -3,
};

// The layouts a sequence file can have, as format_code reports them.
enum layout_code : int {
    layout_ig = 1,
    layout_genbank = 2,
    layout_nbrf = 3,
    layout_embl = 4,
    layout_gcg = 5,
    layout_strider = 6,
    layout_grouped = 7,
    layout_fasta = 8,
    layout_parenthesis = 9,
    layout_plain = 10,
};

// What read_sequence_file reports beside the residues.
struct sequence_read {
    read_status status = read_ok;
    std::string residues;       // the residues stored, at most the maximal length
    int format_code = 0;        // 1..10, 0 when no reader ran
    std::string entry_title;    // capacity 255
    int entries_seen = 0;
};

// Opens the file (empty name or "-": standard input), recognises its layout and reads
// the first entry, storing at most max_length residues (and never more than
// max_stored_residues). A file that cannot be opened or read ends the run through fatal_stop.
sequence_read read_sequence_file(console& con, std::string_view file_name, std::int64_t max_length);

// Copies the residues of a successful read; on any failure of the read the length is 0.
// On entry `length` holds the maximal number of residues.
void read_first_sequence(console& con, std::string_view file_name, std::string& destination,
                         std::int64_t& length);

// 0 on success (1..5999 residues, upper-cased), 1 on failure.
int load_sequence(console& con, std::string_view file_name, seq_buffer& sequence);

}  // namespace quilon
