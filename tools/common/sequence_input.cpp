// Reading every entry of FASTA, EMBL/UniProt and GenBank files, plain or gzip-compressed,
// one entry at a time through a buffer of its own.
//
// Contents
//   1. Lines
//   2. Residues
//   3. Entries: the layouts' name lines and sequence lines
//   4. The calls: opening a reader, reading the next entry
#include "common/sequence_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "quilon.h"

namespace quilon::tools {
namespace {

constexpr std::size_t read_buffer_size = 1 << 18;
// The bytes of a line's start that decide what the line is ("DEFINITION" is the longest mark).
constexpr std::size_t look_ahead = 12;
// Header texts keep this many bytes; the rest of a longer header line is dropped.
constexpr std::size_t header_capacity = 65536;

// ---- 1. Lines ---------------------------------------------------------------------------

// Moves the unread bytes to the front and appends what the source gives; false when it
// gives nothing more.
bool refill(line_reader& r) {
    if (r.exhausted) return false;
    std::memmove(r.buffer.data(), r.buffer.data() + r.pos, r.len - r.pos);
    r.len -= r.pos;
    r.pos = 0;
    const auto room = static_cast<unsigned>(r.buffer.size() - r.len);
    const int got = gzread(r.file.get(), r.buffer.data() + r.len, room);
    if (got <= 0) {
        r.exhausted = true;
        // zlib takes compressed data that stops short as its end, with Z_BUF_ERROR noted.
        int code = Z_OK;
        const char* text = gzerror(r.file.get(), &code);
        if (got < 0 || code == Z_BUF_ERROR) r.error = code == Z_ERRNO ? std::strerror(errno) : text;
        return false;
    }
    r.len += static_cast<std::size_t>(got);
    return true;
}

// Makes the first look_ahead bytes of the current line (or all of it, when it is
// shorter) available; false when no byte is left.
bool line_start(line_reader& r) {
    while (r.len - r.pos < look_ahead &&
           std::memchr(r.buffer.data() + r.pos, '\n', r.len - r.pos) == nullptr) {
        if (!refill(r)) break;
    }
    return r.len > r.pos;
}

// The start of the current line, without its line end.
std::string_view line_head(const line_reader& r) {
    std::string_view head(r.buffer.data() + r.pos, std::min(look_ahead, r.len - r.pos));
    return head.substr(0, head.find('\n'));
}

// Hands the current line to sink piece by piece, without its line end, and moves past it.
template <typename Sink>
void take_line(line_reader& r, Sink&& sink) {
    for (;;) {
        const char* start = r.buffer.data() + r.pos;
        const auto* stop = static_cast<const char*>(std::memchr(start, '\n', r.len - r.pos));
        if (stop != nullptr) {
            sink(std::string_view(start, static_cast<std::size_t>(stop - start)));
            r.pos += static_cast<std::size_t>(stop - start) + 1;
            return;
        }
        sink(std::string_view(start, r.len - r.pos));
        r.pos = r.len;
        if (!refill(r)) return;
    }
}

void skip_line(line_reader& r) {
    take_line(r, [](std::string_view) {});
}

// The line as text, its first header_capacity bytes, a trailing carriage return removed.
std::string line_text(line_reader& r) {
    std::string text;
    take_line(r, [&text](std::string_view piece) {
        text.append(piece.substr(0, header_capacity - std::min(header_capacity, text.size())));
    });
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// ---- 2. Residues ------------------------------------------------------------------------

// For every byte: the residue it stands for (upper-cased), or 0 when it is no residue.
using residue_table = std::array<char, 256>;

const residue_table& residues_of_bytes() {
    static const residue_table table = [] {
        residue_table t{};
        for (int b = 1; b < 256; ++b) {
            const char c = static_cast<char>(b);
            if (is_residue_char(c)) t[static_cast<std::size_t>(b)] = upcase_char(c);
        }
        return t;
    }();
    return table;
}

struct residue_collector {
    std::string& residues;
    std::int64_t count = 0;  // every residue seen, also those beyond the limit

    void add(std::string_view piece) {
        const residue_table& table = residues_of_bytes();
        const std::size_t old_size = residues.size();
        const std::int64_t room = most_entry_residues - static_cast<std::int64_t>(old_size);
        residues.resize(old_size + std::min<std::size_t>(piece.size(), static_cast<std::size_t>(std::max<std::int64_t>(room, 0))));
        char* out = residues.data() + old_size;
        char* const end = residues.data() + residues.size();
        for (char c : piece) {
            const char residue = table[static_cast<unsigned char>(c)];
            if (residue == 0) continue;
            ++count;
            if (out != end) *out++ = residue;
        }
        residues.resize(static_cast<std::size_t>(out - residues.data()));
    }
};

void take_residues(line_reader& r, residue_collector& collector) {
    take_line(r, [&collector](std::string_view piece) { collector.add(piece); });
}

// ---- 3. Entries: the layouts' name lines and sequence lines -----------------------------

bool starts_with(std::string_view text, std::string_view mark) { return text.substr(0, mark.size()) == mark; }

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_front(std::string_view text) {
    while (!text.empty() && is_blank_byte(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view first_word(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && !is_blank_byte(text[end])) ++end;
    return text.substr(0, end);
}

bool begins_entry(input_layout layout, std::string_view head) {
    switch (layout) {
        case input_layout::fasta: return starts_with(head, ">");
        case input_layout::embl: return starts_with(head, "ID   ");
        case input_layout::genbank: return starts_with(head, "LOCUS");
        case input_layout::unknown: break;
    }
    return false;
}

// Marks of the flat-file layouts: where the sequence starts, where the description is.
struct flat_marks {
    std::string_view sequence_start;
    std::string_view description;
    std::size_t description_offset;
};

flat_marks marks_of(input_layout layout) {
    if (layout == input_layout::embl) return {"SQ   ", "DE   ", 5};
    return {"ORIGIN", "DEFINITION", 12};
}

void read_fasta_body(line_reader& r, residue_collector& collector) {
    while (line_start(r) && !starts_with(line_head(r), ">")) take_residues(r, collector);
}

// An EMBL/UniProt or GenBank entry: residues only after the sequence mark, up to "//"
// (or the start of the next entry when "//" is missing).
void read_flat_body(line_reader& r, input_layout layout, residue_collector& collector, std::string& description) {
    const flat_marks marks = marks_of(layout);
    bool in_sequence = false;
    while (line_start(r)) {
        const std::string_view head = line_head(r);
        if (begins_entry(layout, head)) return;
        if (starts_with(head, "//")) {
            skip_line(r);
            return;
        }
        if (in_sequence) {
            take_residues(r, collector);
        } else if (starts_with(head, marks.sequence_start)) {
            in_sequence = true;
            skip_line(r);
        } else if (description.empty() && starts_with(head, marks.description)) {
            const std::string text = line_text(r);
            description = trim_front(std::string_view(text).substr(std::min(text.size(), marks.description_offset)));
        } else {
            skip_line(r);
        }
    }
}

// Name and description from the line that begins the entry.
void read_entry_header(line_reader& r, input_layout layout, sequence_entry& entry) {
    const std::string text = line_text(r);
    std::string_view rest = text;
    rest.remove_prefix(layout == input_layout::fasta ? 1 : layout == input_layout::embl ? 2 : 5);
    rest = trim_front(rest);
    std::string_view id = first_word(rest);
    if (layout == input_layout::fasta) {
        entry.description = trim_front(rest.substr(id.size()));
    } else if (!id.empty() && id.back() == ';') {
        id.remove_suffix(1);  // "ID   X56734; SV 1; linear; ..."
    }
    entry.id = id;
}

// The layout told by the first non-blank line of a file.
input_layout layout_of_line(std::string_view line) {
    if (starts_with(line, ">")) return input_layout::fasta;
    if (starts_with(line, "ID   ")) return input_layout::embl;
    if (starts_with(line, "LOCUS")) return input_layout::genbank;
    return input_layout::unknown;
}

// Finds the layout from the first line that is not blank; false when the data ends first.
bool settle_layout(entry_reader& reader) {
    while (line_start(reader.lines)) {
        const std::string_view head = line_head(reader.lines);
        if (!trim_front(head).empty()) {
            reader.layout = layout_of_line(head);
            return true;
        }
        skip_line(reader.lines);
    }
    return false;
}

std::string entry_label(const entry_reader& reader, const sequence_entry& entry) {
    return reader.name + ": entry " + std::to_string(reader.entries_begun) + " (" + entry.id + ")";
}

entry_result read_error(const entry_reader& reader) {
    return {entry_status::failed, reader.name + ": " + reader.lines.error};
}

}  // namespace

// ---- 4. The calls: opening a reader, reading the next entry -----------------------------

void gz_closer::operator()(gzFile_s* file) const {
    if (file != nullptr) gzclose(file);
}

bool open_entry_reader(entry_reader& reader, const std::string& file_name, int in_fd, std::string& error) {
    const bool standard_input = file_name == "-";
    reader.name = standard_input ? "standard input" : file_name;
    const int fd = standard_input ? ::dup(in_fd) : ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + reader.name + ": " + std::strerror(errno);
        return false;
    }
    reader.lines.file.reset(gzdopen(fd, "rb"));
    if (!reader.lines.file) {
        ::close(fd);
        error = "cannot read " + reader.name + ": out of memory";
        return false;
    }
    gzbuffer(reader.lines.file.get(), read_buffer_size);
    reader.lines.buffer.resize(read_buffer_size);
    return true;
}

entry_result read_next_entry(entry_reader& reader, sequence_entry& entry) {
    entry = sequence_entry{};
    line_reader& r = reader.lines;
    if (reader.layout == input_layout::unknown) {
        if (!settle_layout(reader)) return r.error.empty() ? entry_result{} : read_error(reader);
        if (reader.layout == input_layout::unknown)
            return {entry_status::failed, reader.name + ": not a FASTA, EMBL/UniProt or GenBank file"};
    }
    while (line_start(r) && !begins_entry(reader.layout, line_head(r))) skip_line(r);
    if (!r.error.empty()) return read_error(reader);
    if (r.len == r.pos) return {};

    ++reader.entries_begun;
    read_entry_header(r, reader.layout, entry);
    if (entry.id.empty()) entry.id = "entry_" + std::to_string(reader.entries_begun);
    residue_collector collector{entry.residues};
    if (reader.layout == input_layout::fasta)
        read_fasta_body(r, collector);
    else
        read_flat_body(r, reader.layout, collector, entry.description);
    if (!r.error.empty()) return read_error(reader);

    if (collector.count > most_entry_residues) {
        entry.residues = std::string();
        return {entry_status::skipped, entry_label(reader, entry) + " has " + std::to_string(collector.count) +
                                           " residues, more than " + std::to_string(most_entry_residues) + "; skipped"};
    }
    if (collector.count == 0) return {entry_status::skipped, entry_label(reader, entry) + " holds no residues; skipped"};
    return {entry_status::entry, {}};
}

}  // namespace quilon::tools
