// The readers of nine layouts. Eight share read_entry_body and differ in where their body
// starts, in their title and in the end test that closes the entry; GCG has its own loop.
#include "sequence/entry_reading_internal.h"

namespace quilon {
namespace {

constexpr entry_end not_ended{};
constexpr entry_end ended_without_line{true, {}};

entry_end ended_with(std::string_view part) { return {true, part}; }

void begin_entry(entry_reading& reading) {
    ++reading.result.entries_seen;
    reading.result.residues.clear();
}

// Reads lines until the file is at its end or a line satisfies `stops`; that line, or the
// last one read, is left in current_line.
template <typename Stop>
void read_lines_until(entry_reading& reading, Stop stops) {
    while (!lines_at_end(reading.lines)) {
        reading.current_line = next_line(reading.lines);
        if (stops(reading.current_line)) return;
    }
}

}  // namespace

entry_end ig_end(std::string_view line) {
    return contains(line, "1") || contains(line, "2") ? ended_with(line) : not_ended;
}

entry_end strider_end(std::string_view line) { return contains(line, "//") ? ended_without_line : not_ended; }

entry_end genbank_end(std::string_view line) {
    return contains(line, "//") || begins_with(line, "LOCUS") ? ended_without_line : not_ended;
}

entry_end nbrf_end(std::string_view line) {
    const std::size_t star = line.find('*');
    if (star != std::string_view::npos) return ended_with(line.substr(0, star));
    return begins_with(line, ">") ? ended_without_line : not_ended;
}

entry_end fasta_end(std::string_view line) { return begins_with(line, ">") ? ended_without_line : not_ended; }

entry_end embl_end(std::string_view line) { return begins_with(line, "ID   ") ? ended_without_line : not_ended; }

entry_end parenthesis_end(std::string_view line) {
    return begins_with(line, "(") ? ended_without_line : not_ended;
}

// An empty line has no leading blank, so it ends the entry.
entry_end grouped_end(std::string_view line) { return begins_with(line, " ") ? not_ended : ended_without_line; }

void read_entry_body(entry_reading& reading, bool take_first, end_test ends_entry) {
    begin_entry(reading);
    if (take_first) append_residues(reading, reading.current_line);
    while (!lines_at_end(reading.lines)) {
        reading.current_line = next_line(reading.lines);
        const entry_end end = ends_entry(reading.current_line);
        if (end.ends) {
            append_residues(reading, end.kept_part);
            return;
        }
        append_residues(reading, reading.current_line);
    }
}

void read_ig_entry(entry_reading& reading) {
    reading.result.format_code = layout_ig;
    do {
        reading.current_line = next_line(reading.lines);
    } while (!lines_at_end(reading.lines) && (reading.current_line.empty() || begins_with(reading.current_line, ";")));
    if (lines_at_end(reading.lines)) return;
    reading.result.entry_title = cut_text(reading.current_line);
    read_entry_body(reading, false, ig_end);
}

void read_strider_entry(entry_reading& reading) {
    reading.result.format_code = layout_strider;
    reading.current_line = next_line(reading.lines);
    reading.result.entry_title = title_after(reading.current_line, 1);
    // At least one line follows the title: the empty line at the end of the file, when the
    // title line is the last one.
    do {
        reading.current_line = next_line(reading.lines);
    } while (!lines_at_end(reading.lines) && begins_with(reading.current_line, ";"));
    read_entry_body(reading, true, strider_end);
}

void read_genbank_entry(entry_reading& reading) {
    reading.result.format_code = layout_genbank;
    reading.result.entry_title = title_after(reading.current_line, 12);
    read_lines_until(reading, [](std::string_view line) { return begins_with(line, "ORIGIN"); });
    read_entry_body(reading, false, genbank_end);
}

void read_nbrf_entry(entry_reading& reading) {
    reading.result.format_code = layout_nbrf;
    reading.result.entry_title = title_after(reading.current_line, 4);
    reading.current_line = next_line(reading.lines);  // the description line is not sequence
    read_entry_body(reading, false, nbrf_end);
}

void read_fasta_entry(entry_reading& reading) {
    reading.result.format_code = layout_fasta;
    reading.result.entry_title = title_after(reading.current_line, 1);
    read_entry_body(reading, false, fasta_end);
}

void read_embl_entry(entry_reading& reading) {
    reading.result.format_code = layout_embl;
    reading.result.entry_title = title_after(reading.current_line, 5);
    read_lines_until(reading, [](std::string_view line) { return begins_with(line, "SQ   "); });
    read_entry_body(reading, false, embl_end);
}

void read_parenthesis_entry(entry_reading& reading) {
    reading.result.format_code = layout_parenthesis;
    reading.current_line = next_line(reading.lines);
    reading.result.entry_title = title_after(reading.current_line, 6);
    read_entry_body(reading, false, parenthesis_end);
}

void read_grouped_entry(entry_reading& reading) {
    reading.result.format_code = layout_grouped;
    read_entry_body(reading, true, grouped_end);
}

// Every line after the signature line, to the end of the file, is sequence; the position
// numbers and blanks fall away as they are no residue characters.
void read_gcg_entry(entry_reading& reading) {
    reading.result.format_code = layout_gcg;
    begin_entry(reading);
    reading.result.entry_title = cut_text(reading.current_line);
    while (!lines_at_end(reading.lines)) append_residues(reading, next_line(reading.lines));
}

}  // namespace quilon
