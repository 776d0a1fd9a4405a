// Telling the layout of a sequence file from its content: the GCG scan first, then the
// first non-blank line, and for the grouped and plain layouts the line after it.
#include "sequence/entry_reading_internal.h"
#include "text/text_input.h"

namespace quilon {
namespace {

constexpr int semicolon_lines = 4;  // a ';' in these first lines ends the GCG scan

bool is_gcg_signature(std::string_view line) { return contains(line, "..") && contains(line, "Check:"); }

// Leaves the signature line in current_line when it finds one.
bool find_gcg_signature(entry_reading& reading) {
    for (int counter = 1;; ++counter) {
        reading.current_line = next_line(reading.lines);
        if (counter <= semicolon_lines && begins_with(reading.current_line, ";")) return false;
        if (is_gcg_signature(reading.current_line)) return true;
        if (lines_at_end(reading.lines) || counter >= gcg_scan_limit) return false;
    }
}

bool find_first_non_blank(entry_reading& reading) {
    while (!lines_at_end(reading.lines)) {
        reading.current_line = next_line(reading.lines);
        if (!is_blank_line(reading.current_line)) return true;
    }
    return false;
}

// Tests of the first non-blank line, in the order they are tried; the first that holds
// names the reader.
struct marked_layout {
    bool (*marks)(std::string_view line);
    void (*read_entry)(entry_reading& reading);
};

constexpr marked_layout marked_layouts[] = {
    {[](std::string_view l) { return begins_with(l, ";") && contains(l, "Strider"); }, read_strider_entry},
    {[](std::string_view l) { return begins_with(l, ";"); }, read_ig_entry},
    {[](std::string_view l) { return begins_with(l, "LOCUS"); }, read_genbank_entry},
    {[](std::string_view l) { return begins_with(l, ">DL;"); }, read_nbrf_entry},
    {[](std::string_view l) { return begins_with(l, ">"); }, read_fasta_entry},
    {[](std::string_view l) { return begins_with(l, "ID   "); }, read_embl_entry},
    {[](std::string_view l) { return begins_with(l, "("); }, read_parenthesis_entry},
};

}  // namespace

bool is_grouped_line(std::string_view line) {
    if (line.empty()) return false;
    for (std::size_t p = 1; p == 1 || p < line.size(); ++p) {
        const bool blank_place = (p - 1) % 4 == 0;
        if ((line[p - 1] == ' ') != blank_place) return false;
    }
    return true;
}

void recognise_format(entry_reading& reading) {
    // The scan is undone by going back in the data, so that a file read from standard input
    // leaves every line after the entry to whatever reads the console next.
    mark_place(*reading.lines.file);
    if (find_gcg_signature(reading)) {
        drop_mark(*reading.lines.file);
        read_gcg_entry(reading);
        return;
    }
    return_to_mark(*reading.lines.file);
    if (!find_first_non_blank(reading)) {
        reading.result.status = read_no_data;
        return;
    }
    for (const marked_layout& layout : marked_layouts) {
        if (!layout.marks(reading.current_line)) continue;
        layout.read_entry(reading);
        return;
    }
    reading.first_line = std::move(reading.current_line);
    reading.result.entry_title = cut_text(reading.first_line);
    reading.current_line = next_line(reading.lines);
    if (is_grouped_line(reading.current_line)) read_grouped_entry(reading);
    else read_plain_entry(reading);
}

}  // namespace quilon
