// Reading every entry of FASTA, EMBL/UniProt and GenBank files, plain or
// gzip-compressed, one entry at a time, so that files of any size stream through.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quilon::tools {

// Entries with more residues are refused.
inline constexpr std::int64_t most_entry_residues = 100'000'000;

enum class input_layout { unknown, fasta, embl, genbank };

struct sequence_entry {
    std::string id;           // first word of the entry's name; never empty
    std::string description;  // the rest of a FASTA header, or the first DE / DEFINITION line
    std::string residues;     // residue characters, upper-cased
};

struct gz_closer {
    void operator()(gzFile_s* file) const;
};

struct line_reader {
    std::unique_ptr<gzFile_s, gz_closer> file;
    std::vector<char> buffer;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool exhausted = false;
    std::string error;  // set when the data could not be read
};

struct entry_reader {
    std::string name;  // the file name as given, for messages
    line_reader lines;
    input_layout layout = input_layout::unknown;  // settled by the first non-blank line
    std::int64_t entries_begun = 0;
};

// Opens a file ("-": standard input, read through a duplicate of in_fd). Compressed and
// plain data are told apart by their first bytes. On failure the error is set.
bool open_entry_reader(entry_reader& reader, const std::string& file_name, int in_fd, std::string& error);

enum class entry_status {
    entry,        // `entry` holds a complete entry with residues
    skipped,      // an entry that cannot be predicted; `message` says why
    end,          // no entry left
    failed,       // the file could not be read, or its layout is not known; `message` says why
};

struct entry_result {
    entry_status status = entry_status::end;
    std::string message;
};

// Reads the next entry. Entries without residue characters and entries longer than
// most_entry_residues are skipped with a message; reading goes on after them.
entry_result read_next_entry(entry_reader& reader, sequence_entry& entry);

}  // namespace quilon::tools
