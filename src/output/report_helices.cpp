// Head of the report and section 1: every candidate helix of both orientations.
#include <algorithm>

#include "output/report_helices.h"
#include "output/report_lines_internal.h"

namespace quilon {
namespace {

// The letters at positions first, first + 1 and first + 2 that exist in the sequence;
// a sequence shorter than three residues shows fewer letters, never bytes beyond it.
void write_three_residues(text_file& f, std::string_view sequence, std::int64_t first) {
    // Signed positions let first be zero or negative, as it is when a short sequence asks for its
    // last three residues. With 2 residues, first is 0 and the loop runs over positions 1 and 2;
    // with none, it does not run at all.
    const auto n = static_cast<std::int64_t>(sequence.size());
    for (std::int64_t p = std::max<std::int64_t>(first, 1); p <= first + 2 && p <= n; ++p)
        write_char(f, sequence[static_cast<std::size_t>(p - 1)]);
}

// "Sequence: " and both ends of the sequence around "...", up to the length label.
void write_sequence_ends(text_file& f, const report_inputs& inputs) {
    const std::int64_t stored = static_cast<std::int64_t>(inputs.residues.size());
    // The stated length is held between 0 and the bytes actually stored, so neither a negative nor
    // an oversized length can reach past the sequence. The length printed by the heads is the
    // stated one, not this limited value.
    const std::int64_t n = std::clamp<std::int64_t>(inputs.length, 0, stored);
    const std::string_view sequence = inputs.residues.substr(0, static_cast<std::size_t>(n));
    write_text(f, "Sequence: ");
    write_three_residues(f, sequence, 1);
    write_text(f, "...");
    // Positions count from 1, so n - 2 is the third residue from the end: for 5 residues it shows
    // 3, 4 and 5. Short sequences repeat letters on both sides of the dots.
    write_three_residues(f, sequence, n - 2);
}

void write_parameters_line(text_file& f, const report_inputs& inputs) {
    write_text(f, "Prediction parameters: TM-helix length between ");
    write_int(f, inputs.min_len, 2);
    write_text(f, " and ");
    write_int(f, inputs.max_len, 2);
    write_line_end(f);
}

void write_text_head(text_file& f, const report_inputs& inputs) {
    write_text(f, "Quilon prediction output for : ");
    write_text(f, inputs.seq_file_name);
    write_line_end(f);
    write_line(f, " ");
    write_sequence_ends(f, inputs);
    write_text(f, "   length: ");
    write_int(f, inputs.length, 7);
    write_line_end(f);
    write_parameters_line(f, inputs);
    write_line(f, " ");
    write_line(f, " ");
    write_line(f, "1.) Possible transmembrane helices");
    write_line(f, "==================================");
    write_line(f, "The sequence positions in brackets denominate the core region.");
    write_text(f, "Only scores above ");
    write_int(f, significance_threshold, 4);
    write_line(f, " are considered significant.");
    write_line(f, " ");
}

// Unlike the text head, this one does not show the sequence file name. It leaves the PRE element
// open for the helix rows, and write_report_helices closes it after both blocks.
void write_html_head(text_file& f, const report_inputs& inputs) {
    write_sequence_ends(f, inputs);
    write_text(f, ",   length: ");
    write_int(f, inputs.length, 7);
    write_line(f, "<BR>");
    write_parameters_line(f, inputs);
    write_line(f, "<HR>");
    write_line(f, " ");
    write_line(f, "<H2> 1.) Possible transmembrane helices </H2>");
    write_line(f, "The sequence positions in brackets denominate the core region.<BR>");
    write_text(f, "Only scores above ");
    write_int(f, significance_threshold, 4);
    write_line(f, " are considered significant.<BR>");
    write_line(f, "<PRE>");
}

// Each position with its bracketed core position takes 4 + 2 + 4 + 1 = 11 columns, and the score
// and centre take 7 each. These are the widths of the heading in write_helix_block, so a change to
// one needs the same change to the other.
void write_helix_row(text_file& f, const helix& h) {
    write_int(f, h.from_pos, 4);
    write_text(f, " (");
    write_int(f, h.core_start, 4);
    write_text(f, ")");
    write_int(f, h.to_pos, 4);
    write_text(f, " (");
    write_int(f, h.core_end, 4);
    write_text(f, ")");
    write_int(f, h.score, 7);
    write_int(f, h.center, 7);
    write_line_end(f);
}

// The count line, and the heading with one row per helix when there are any.
void write_helix_block(text_file& f, std::string_view title, const helix_list& helices) {
    write_text(f, title);
    write_int(f, static_cast<std::int64_t>(helices.size()), 3);
    write_line(f, " found");
    // An empty list still gets its count line with 0 and the closing blank line, but no heading.
    if (!helices.empty()) {
        write_text(f, "from ", 11);
        write_text(f, "to  ", 11);
        write_text(f, "score", 7);
        write_text(f, "center", 7);
        write_line_end(f);
        for (const helix& h : helices) write_helix_row(f, h);
    }
    write_line_end(f);
}

}  // namespace

void write_report_helices(text_file& report, const report_inputs& inputs) {
    if (inputs.html_output)
        write_html_head(report, inputs);
    else
        write_text_head(report, inputs);
    // Both blocks use the same title length, which keeps their counts in the same column.
    write_helix_block(report, "Inside to outside helices : ", inputs.prediction.candidates.io_helices);
    write_helix_block(report, "Outside to inside helices : ", inputs.prediction.candidates.oi_helices);
    // Only the HTML form has an element to close here; the text form separates the sections with a
    // blank line.
    if (inputs.html_output)
        write_line(report, "</PRE> <HR>");
    else
        write_line_end(report);
}

}  // namespace quilon
