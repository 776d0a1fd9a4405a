// Loading the first entry of a sequence file into the sequence buffer, and the plain
// layout, which takes every residue character from the first non-blank line on.
#include <algorithm>

#include "sequence/entry_reading_internal.h"
#include "text/fatal_stop.h"
#include "text/text_input.h"

namespace quilon {

void read_plain_entry(entry_reading& reading) {
    reading.result.format_code = layout_plain;
    ++reading.result.entries_seen;
    reading.result.residues.clear();
    append_residues(reading, reading.first_line);
    reading.result.entry_title = cut_text(reading.result.entry_title + "  [Unknown form]");
    for (;;) {
        append_residues(reading, reading.current_line);
        if (lines_at_end(reading.lines)) return;
        reading.current_line = next_line(reading.lines);
    }
}

namespace {

// A byte-order mark is no part of the text: UTF-8's is passed over; UTF-16 text (and
// UTF-32, whose little-endian mark begins like UTF-16's) cannot be read byte by byte.
void pass_byte_order_mark(text_file& file) {
    if (take_if_next(file, "\xEF\xBB\xBF")) return;
    if (take_if_next(file, "\xFF\xFE") || take_if_next(file, "\xFE\xFF")) fatal_stop(error_utf16_text, file.label);
}

}  // namespace

sequence_read read_sequence_file(console& con, std::string_view file_name, std::int64_t max_length) {
    entry_reading reading;
    reading.max_length = std::clamp<std::int64_t>(max_length, 0, max_stored_residues);
    reading.result.residues.reserve(static_cast<std::size_t>(reading.max_length));
    text_file file;
    open_read(con, file, file_name);
    pass_byte_order_mark(file);
    reading.lines.file = &file;
    recognise_format(reading);
    close_file(file);
    return std::move(reading.result);
}

void read_first_sequence(console& con, std::string_view file_name, std::string& destination,
                         std::int64_t& length) {
    const sequence_read read = read_sequence_file(con, file_name, length);
    if (read.status != read_ok) {
        length = 0;
        return;
    }
    if (destination.size() < read.residues.size()) destination.resize(read.residues.size());
    std::copy(read.residues.begin(), read.residues.end(), destination.begin());
    length = static_cast<std::int64_t>(read.residues.size());
}

int load_sequence(console& con, std::string_view file_name, seq_buffer& sequence) {
    sequence.length = max_seq_len;
    read_first_sequence(con, file_name, sequence.residues, sequence.length);
    if (sequence.length == 0 || sequence.length >= max_seq_len) return 1;
    const auto end = sequence.residues.begin() + sequence.length;
    std::transform(sequence.residues.begin(), end, sequence.residues.begin(), upcase_char);
    return 0;
}

}  // namespace quilon
