// Reading every entry of FASTA, EMBL/UniProt and GenBank files, plain or gzip-compressed,
// through a buffer of its own: entry by entry, or cut into chunks at entry boundaries that
// are parsed on their own.
//
// Contents
//   1. Lines (and where compressed data inside the text stops it)
//   2. Residues
//   3. Entries: the layouts' name lines and sequence lines, a change of layout
//   4. Chunks: where the next chunk ends
//   5. The calls: opening a reader, reading the next entry, the next piece
#include "common/sequence_input.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "quilon.h"

namespace quilon::tools {
namespace {

// The reader's buffer holds a chunk of the largest size and a block read after it.
constexpr std::size_t read_block = 1 << 18;
constexpr std::size_t buffer_size = most_chunk_bytes + read_block;
// The bytes of a line's start that decide what the line is ("DEFINITION" is the longest mark).
constexpr std::size_t look_ahead = 12;
// Header texts keep this many bytes; the rest of a longer header line is dropped.
constexpr std::size_t header_capacity = 65536;

bool starts_with(std::string_view text, std::string_view mark) { return text.substr(0, mark.size()) == mark; }

// ---- 1. Lines ---------------------------------------------------------------------------

// Stops the data where compressed data begins inside it (as when a gzip file was
// appended to a plain one): such bytes are no text to be read as residues.
void stop_at_compressed_data(line_reader& r) {
    const std::string_view fresh(r.buffer.data() + r.checked, r.len - r.checked);
    const std::size_t found = find_compressed_data(fresh, r.exhausted);
    if (found == std::string_view::npos) {
        r.checked = r.len;
        return;
    }
    const std::size_t at = r.checked + found;
    const std::string_view compression = compression_at(std::string_view(r.buffer.data() + at, r.len - at));
    if (compression.empty()) {
        r.checked = at;  // the next bytes decide
        return;
    }
    const std::size_t stop = std::max(at, r.pos);
    const std::int64_t line = r.lines + 1 + std::count(r.buffer.data() + r.pos, r.buffer.data() + stop, '\n');
    r.stop = r.source->name + ", line " + std::to_string(line) + " (byte " + std::to_string(r.offset + static_cast<std::int64_t>(at)) +
              "): " + std::string(compression) + "-compressed data inside the input; the rest is not read";
    r.len = stop;
    r.checked = stop;
    r.exhausted = true;
}

// Moves the unread bytes to the front and appends what the source gives; false when it
// gives nothing more.
bool refill(line_reader& r) {
    if (r.exhausted) return false;
    std::memmove(r.buffer.data(), r.buffer.data() + r.pos, r.len - r.pos);
    r.offset += static_cast<std::int64_t>(r.pos);
    r.len -= r.pos;
    r.checked -= std::min(r.checked, r.pos);
    r.pos = 0;
    const std::size_t got = read_source(*r.source, r.buffer.data() + r.len, std::min(read_block, r.buffer.size() - r.len));
    r.len += got;
    if (got == 0) {
        r.exhausted = true;
        r.error = r.source->error;
        r.stop = r.source->stop;
    }
    stop_at_compressed_data(r);
    return got > 0 && r.len > r.pos;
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
            ++r.lines;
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

// ---- 3. Entries: the layouts' name lines and sequence lines, a change of layout ----------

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

std::string_view layout_name(input_layout layout) {
    switch (layout) {
        case input_layout::fasta: return "a FASTA";
        case input_layout::embl: return "an EMBL/UniProt";
        case input_layout::genbank: return "a GenBank";
        case input_layout::unknown: break;
    }
    return "an unknown";
}

// The layout of another kind whose entry this line begins (unknown when none): a file
// that changes its layout is refused, not read as residues or skipped.
input_layout foreign_entry(input_layout layout, std::string_view head) {
    if (layout != input_layout::fasta && starts_with(head, ">")) return input_layout::fasta;
    if (layout != input_layout::embl && starts_with(head, "ID   ")) return input_layout::embl;
    if (layout != input_layout::genbank && head.size() > 5 && starts_with(head, "LOCUS") && is_blank_byte(head[5]))
        return input_layout::genbank;
    return input_layout::unknown;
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

// The layout of an entry found where it does not belong, and the line it begins on.
struct layout_change {
    input_layout found = input_layout::unknown;
    std::int64_t line = 0;
};

bool note_foreign_entry(const entry_reader& reader, std::string_view head, layout_change& change) {
    change.found = foreign_entry(reader.layout, head);
    change.line = reader.lines.lines + 1;
    return change.found != input_layout::unknown;
}

void read_fasta_body(entry_reader& reader, residue_collector& collector, layout_change& change) {
    line_reader& r = reader.lines;
    while (line_start(r)) {
        const std::string_view head = line_head(r);
        if (starts_with(head, ">") || note_foreign_entry(reader, head, change)) return;
        take_residues(r, collector);
    }
}

// An EMBL/UniProt or GenBank entry: residues only after the sequence mark, up to "//"
// (or the start of the next entry when "//" is missing).
void read_flat_body(entry_reader& reader, residue_collector& collector, std::string& description, layout_change& change) {
    line_reader& r = reader.lines;
    const flat_marks marks = marks_of(reader.layout);
    bool in_sequence = false;
    while (line_start(r)) {
        const std::string_view head = line_head(r);
        if (begins_entry(reader.layout, head) || note_foreign_entry(reader, head, change)) return;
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

// The parts of the line that begins an entry, taken piece by piece as the line comes: the
// mark, the blanks after it, the first word (one byte more than an id keeps, which tells a
// longer id from one followed by ";"), and the rest (its first header_capacity bytes).
struct header_line {
    static constexpr std::size_t word_capacity = most_id_bytes + 1;
    std::size_t mark_left = 0;  // bytes of the mark not yet passed
    bool in_id = false;
    bool after_id = false;
    std::string id;
    bool id_cut = false;  // the word is longer than word_capacity
    std::string rest;

    void take(std::string_view piece) {
        const std::size_t mark = std::min(mark_left, piece.size());
        piece.remove_prefix(mark);
        mark_left -= mark;
        if (!in_id) {
            piece = trim_front(piece);
            if (piece.empty()) return;
            in_id = true;
        }
        if (!after_id) {
            const std::string_view word = first_word(piece);
            const std::size_t room = word_capacity - id.size();
            if (word.size() > room) id_cut = true;
            id.append(word.substr(0, room));
            if (word.size() == piece.size()) return;  // the id may go on in the next piece
            after_id = true;
            piece.remove_prefix(word.size());
        }
        rest.append(piece.substr(0, header_capacity - std::min(header_capacity, rest.size())));
    }
};

// Name and description from the line that begins the entry.
void read_entry_header(line_reader& r, input_layout layout, sequence_entry& entry) {
    header_line line;
    line.mark_left = layout == input_layout::fasta ? 1 : layout == input_layout::embl ? 2 : 5;
    take_line(r, [&line](std::string_view piece) { line.take(piece); });
    if (layout == input_layout::fasta) {
        if (!line.rest.empty() && line.rest.back() == '\r') line.rest.pop_back();
        entry.description = trim_front(line.rest);
    } else if (!line.id_cut && !line.id.empty() && line.id.back() == ';') {
        line.id.pop_back();  // "ID   X56734; SV 1; linear; ..."
    }
    entry.id_cut = line.id_cut || line.id.size() > most_id_bytes;
    line.id.resize(std::min(line.id.size(), most_id_bytes));
    entry.id = std::move(line.id);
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

entry_result read_error(const entry_reader& reader) { return {entry_status::failed, reader.lines.error}; }

// At the end of the data: the end of the file, or why it ends early.
entry_result end_of_data(const entry_reader& reader) {
    const line_reader& r = reader.lines;
    if (!r.error.empty()) return read_error(reader);
    if (!r.stop.empty()) return {entry_status::failed, r.stop};
    return {};
}

entry_result layout_changed(const entry_reader& reader, const layout_change& change) {
    return {entry_status::failed, reader.name + ", line " + std::to_string(change.line) + ": " +
                                      std::string(layout_name(change.found)) + " entry inside " +
                                      std::string(layout_name(reader.layout)) + " file; the rest is not read"};
}

// Settles the layout at the start of the data; a result when reading cannot go on.
bool layout_known(entry_reader& reader, entry_result& stop) {
    if (reader.layout != input_layout::unknown) return true;
    if (!settle_layout(reader)) {
        stop = end_of_data(reader);
        return false;
    }
    if (reader.layout != input_layout::unknown) return true;
    stop = {entry_status::failed, reader.name + ": not a FASTA, EMBL/UniProt or GenBank file"};
    return false;
}

// ---- 4. Chunks: where the next chunk ends ----------------------------------------------

// Where the next chunk ends, found by going through the lines from the reader's position
// (offsets relative to it, so that they survive a refill).
struct chunk_scan {
    std::size_t next_line = 0;        // the first line not yet looked at
    std::size_t last_entry = 0;       // the last entry start after the first line, 0: none yet
    std::int64_t lines = 0;           // line ends before next_line
    std::int64_t entries = 0;         // entries beginning before next_line
    std::int64_t lines_at_last = 0;   // line ends and entries before last_entry
    std::int64_t entries_at_last = 0;
};

// Goes on through the lines in the buffer; true when the chunk ends at next_line (an
// entry start after enough bytes or entries). Stops at a line whose start cannot be told
// yet (fewer than look_ahead bytes and no line end, more data to come).
bool scan_for_cut(const line_reader& r, input_layout layout, std::size_t target, chunk_scan& scan) {
    const char* data = r.buffer.data() + r.pos;
    const std::size_t available = r.len - r.pos;
    while (scan.next_line < available) {
        const std::string_view rest(data + scan.next_line, available - scan.next_line);
        const std::size_t line_end = rest.find('\n');
        // A line is counted once it is whole (or the data ends within it).
        if (line_end == std::string_view::npos && !r.exhausted) return false;
        if (scan.next_line > 0 && begins_entry(layout, rest.substr(0, look_ahead))) {
            if (scan.next_line >= target || scan.entries >= chunk_entries) return true;
            scan.last_entry = scan.next_line;
            scan.lines_at_last = scan.lines;
            scan.entries_at_last = scan.entries;
        }
        if (scan.next_line == 0 || begins_entry(layout, rest.substr(0, look_ahead))) ++scan.entries;
        if (line_end == std::string_view::npos) return false;
        ++scan.lines;
        scan.next_line += line_end + 1;
    }
    return false;
}

input_piece cut_chunk(entry_reader& reader, std::size_t length, std::int64_t lines, std::int64_t entries) {
    line_reader& r = reader.lines;
    input_piece piece;
    piece.kind = piece_kind::chunk;
    input_chunk& chunk = piece.chunk;
    chunk.name = reader.name;
    chunk.layout = reader.layout;
    chunk.entries_before = reader.entries_begun;
    chunk.lines_before = r.lines;
    chunk.first_byte = r.offset + static_cast<std::int64_t>(r.pos);
    chunk.bytes.assign(r.buffer.data() + r.pos, length);
    r.lines += lines;
    reader.entries_begun += entries;
    r.pos += length;
    return piece;
}

// The whole entry at the reader's position, read as a stream.
input_piece read_whole_entry(entry_reader& reader) {
    input_piece piece;
    piece.kind = piece_kind::entry;
    piece.result = read_next_entry(reader, piece.entry);
    piece.entry_number = reader.entries_begun;
    if (piece.result.status == entry_status::end) piece.kind = piece_kind::end;
    return piece;
}

}  // namespace

// ---- 5. The calls: opening a reader, reading the next entry, the next piece --------------

bool open_entry_reader(entry_reader& reader, const std::string& file_name, int in_fd, std::string& error) {
    reader.source = std::make_unique<byte_source>();
    if (!open_byte_source(*reader.source, file_name, in_fd, error)) return false;
    reader.name = reader.source->name;
    reader.lines.source = reader.source.get();
    reader.lines.buffer.resize(buffer_size);
    return true;
}

void open_chunk_reader(entry_reader& reader, input_chunk&& chunk) {
    reader.name = std::move(chunk.name);
    reader.layout = chunk.layout;
    reader.entries_begun = chunk.entries_before;
    line_reader& r = reader.lines;
    r.buffer = std::move(chunk.bytes);
    r.len = r.checked = r.buffer.size();
    r.offset = chunk.first_byte;
    r.lines = chunk.lines_before;
    r.exhausted = true;
}

entry_result read_next_entry(entry_reader& reader, sequence_entry& entry) {
    entry = sequence_entry{};
    line_reader& r = reader.lines;
    entry_result stop;
    if (!layout_known(reader, stop)) return stop;
    layout_change change;
    while (line_start(r) && !begins_entry(reader.layout, line_head(r))) {
        if (note_foreign_entry(reader, line_head(r), change)) return layout_changed(reader, change);
        skip_line(r);
    }
    if (r.len == r.pos) return end_of_data(reader);

    ++reader.entries_begun;
    read_entry_header(r, reader.layout, entry);
    if (entry.id.empty()) entry.id = "entry_" + std::to_string(reader.entries_begun);
    residue_collector collector{entry.residues};
    if (reader.layout == input_layout::fasta)
        read_fasta_body(reader, collector, change);
    else
        read_flat_body(reader, collector, entry.description, change);
    // An entry of another layout ends this one like the next entry would; the next call
    // stops there.
    if (!r.error.empty()) return read_error(reader);

    if (collector.count > most_entry_residues) {
        entry.residues = std::string();
        return {entry_status::skipped, entry_label(reader, entry) + " has " + std::to_string(collector.count) +
                                           " residues, more than " + std::to_string(most_entry_residues) + "; skipped"};
    }
    if (collector.count == 0) return {entry_status::skipped, entry_label(reader, entry) + " holds no residues; skipped"};
    return {entry_status::entry, {}};
}

input_piece next_input_piece(entry_reader& reader) {
    line_reader& r = reader.lines;
    input_piece piece;
    piece.kind = piece_kind::entry;
    if (!layout_known(reader, piece.result)) {
        if (piece.result.status == entry_status::end) piece.kind = piece_kind::end;
        return piece;
    }
    chunk_scan scan;
    for (;;) {
        if (scan_for_cut(r, reader.layout, reader.chunk_target, scan)) return cut_chunk(reader, scan.next_line, scan.lines, scan.entries);
        const std::size_t available = r.len - r.pos;
        if (r.exhausted) {
            // The last entry: whole at the end of the data, cut short by a failed read.
            if (available > 0 && r.error.empty()) return cut_chunk(reader, available, scan.lines, scan.entries);
            if (scan.last_entry > 0) return cut_chunk(reader, scan.last_entry, scan.lines_at_last, scan.entries_at_last);
            piece.result = end_of_data(reader);
            if (piece.result.status == entry_status::end) piece.kind = piece_kind::end;
            return piece;
        }
        if (available >= most_chunk_bytes) {
            if (scan.last_entry > 0) return cut_chunk(reader, scan.last_entry, scan.lines_at_last, scan.entries_at_last);
            return read_whole_entry(reader);
        }
        refill(r);
    }
}

double share_read(const entry_reader& reader) {
    if (!reader.source || reader.source->file_size <= 0) return -1;
    return std::min(1.0, static_cast<double>(reader.source->file_bytes_read) / static_cast<double>(reader.source->file_size));
}

}  // namespace quilon::tools
