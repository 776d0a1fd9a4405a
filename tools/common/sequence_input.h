// Reading every entry of FASTA, EMBL/UniProt and GenBank files, plain or
// gzip-compressed. One reader cuts a file into chunks at entry boundaries, which are
// parsed on their own (on any thread); an entry too large for a chunk is read by the
// reader itself, streaming, so that memory stays bounded for any input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_bytes.h"

namespace quilon::tools {

// Entries with more residues are refused (no protein is known to have more than about
// 40,000 residues).
inline constexpr std::int64_t most_entry_residues = 1'000'000;
// A chunk is closed at the first entry boundary after this many bytes (by default; a
// method that costs far more per residue asks for smaller chunks, so that a small input
// still gives every thread work) or entries (the output of many tiny entries can be far
// larger than their input)...
inline constexpr std::size_t chunk_bytes = 1 << 18;
inline constexpr std::int64_t chunk_entries = 2048;
// ...and an entry that does not end within this many bytes is read by the reader itself.
inline constexpr std::size_t most_chunk_bytes = 1 << 20;

enum class input_layout { unknown, fasta, embl, genbank };

// An id keeps this many bytes; a longer one is cut (and says so).
inline constexpr std::size_t most_id_bytes = 65535;

struct sequence_entry {
    std::string id;           // first word of the entry's name; never empty
    std::string description;  // the rest of a FASTA header, or the first DE / DEFINITION line
    std::string residues;     // residue characters, upper-cased
    bool id_cut = false;      // the name's first word was longer than most_id_bytes
};

struct line_reader {
    byte_source* source = nullptr;  // none: the buffer holds all the data there is
    std::string buffer;
    std::size_t pos = 0;
    std::size_t len = 0;
    std::size_t checked = 0;     // bytes before this were searched for compressed data
    std::int64_t offset = 0;     // position of buffer[0] in the file's data
    std::int64_t lines = 0;      // line ends passed
    bool exhausted = false;
    std::string error;  // why the data ended early, with the file's name; empty at a normal end
    std::string stop;   // why the data ends here although more follows (the data before is whole)
};

struct entry_reader {
    std::string name;  // the file name as given, for messages
    std::unique_ptr<byte_source> source;
    line_reader lines;
    input_layout layout = input_layout::unknown;  // settled by the first non-blank line
    std::int64_t entries_begun = 0;
    std::size_t chunk_target = chunk_bytes;  // bytes after which a chunk is closed
};

// Opens a file ("-": standard input, read through a duplicate of in_fd). Compressed and
// plain data are told apart by their first bytes. On failure the error is set.
bool open_entry_reader(entry_reader& reader, const std::string& file_name, int in_fd, std::string& error);

enum class entry_status {
    entry,        // `entry` holds a complete entry with residues
    skipped,      // an entry that cannot be predicted; `message` says why
    end,          // no entry left
    failed,       // the data could not be read, its layout is not known or changes; `message` says why
};

struct entry_result {
    entry_status status = entry_status::end;
    std::string message;
};

// Reads the next entry. Entries without residue characters and entries longer than
// most_entry_residues are skipped with a message; reading goes on after them.
entry_result read_next_entry(entry_reader& reader, sequence_entry& entry);

// A run of whole entries of one file, to be parsed on its own.
struct input_chunk {
    std::string name;  // the file's name, for messages
    input_layout layout = input_layout::unknown;
    std::string bytes;
    std::int64_t entries_before = 0;  // entries of the file before the chunk
    std::int64_t lines_before = 0;    // line ends of the file before the chunk
    std::int64_t first_byte = 0;      // offset of the chunk in the file's data
};

enum class piece_kind { chunk, entry, end };

// What the reader hands out next: a chunk; or an entry too large for a chunk, read whole
// (`result` says whether it is an entry or skipped, or why the file failed); or the end.
struct input_piece {
    piece_kind kind = piece_kind::end;
    input_chunk chunk;
    sequence_entry entry;
    std::int64_t entry_number = 0;  // the entry's number in its file
    entry_result result;
};

input_piece next_input_piece(entry_reader& reader);

// A reader over one chunk, whose entries read_next_entry then gives in turn.
void open_chunk_reader(entry_reader& reader, input_chunk&& chunk);

// The share of a regular uncompressed file read so far (0 to 1), or -1 when not known.
double share_read(const entry_reader& reader);

}  // namespace quilon::tools
