// Section 2: helices of both orientations that occupy the same stretch, side by side,
// with marks for the orientation that scores clearly better.
#include "output/correspondence_table.h"

#include "output/report_lines_internal.h"
#include "prediction/correspondence.h"

namespace quilon {
namespace {

void write_text_intro(text_file& f) {
    write_line(f, " ");
    write_line(f, "2.) Table of correspondences");
    write_line(f, "============================");
    write_line(f, "Here is shown, which of the inside->outside helices correspond");
    write_line(f, "to which of the outside->inside helices.");
    write_line(f, "  Helices shown in brackets are considered insignificant.");
    write_line(f, "  A \"+\"  symbol indicates a preference of this orientation.");
    write_line(f, "  A \"++\" symbol indicates a strong preference of this orientation.");
    write_line(f, " ");
}

// Leaves the PRE element open so that the table keeps its column spacing;
// write_correspondence_table closes it after the last row.
void write_html_intro(text_file& f) {
    write_line(f, "<H2> 2.) Table of correspondences </H2>");
    write_line(f, "Here is shown, which of the inside->outside helices correspond");
    write_line(f, "to which of the outside->inside helices.<BR>");
    write_line(f, "<BLOCKQUOTE>");
    write_line(f, "Helices shown in brackets are considered insignificant.<BR>");
    write_line(f, "A \"+\"-symbol indicates a preference of this orientation.<BR>");
    write_line(f, "A \"++\"-symbol indicates a strong preference of this orientation.<BR>");
    write_line(f, "</BLOCKQUOTE>");
    write_line(f, "<PRE>");
    write_line(f, " ");
}

// Columns 1 to 26 of one half: the helix in brackets when it is insignificant.
void write_row_half(text_file& f, const helix& h, std::string_view mark) {
    // A score equal to the threshold already counts as significant and is shown without brackets.
    // Blanks take the place of the brackets, so both forms have the same width.
    const bool significant = h.score >= significance_threshold;
    write_char(f, significant ? ' ' : '(');
    write_char(f, ' ');
    write_int(f, h.from_pos, 4);
    write_char(f, '-');
    write_int(f, h.to_pos, 4);
    write_text(f, " (");
    write_int(f, helix_length(h), 2);
    write_text(f, ") ");
    write_int(f, h.score, 4);
    write_char(f, ' ');
    write_text(f, mark);
    write_char(f, ' ');
    write_char(f, significant ? ' ' : ')');
}

}  // namespace

// An index that list_entry cannot resolve, 0 or one past the end of the list, yields null and
// leaves that half empty.
void write_correspondence_row(text_file& report, const helix_candidates& candidates,
                              std::size_t io_index, std::size_t oi_index) {
    const helix* io = list_entry(candidates.io_helices, io_index);
    const helix* oi = list_entry(candidates.oi_helices, oi_index);
    // With neither helix present nothing is written, not even a line end.
    if (io == nullptr && oi == nullptr) return;
    // When one helix is missing, row_marks gives ++ to both sides, so a helix without a
    // counterpart is shown as strongly preferred. The mark of the empty half is never written.
    const preference_marks marks = row_marks(candidates, {io_index, oi_index});
    if (io != nullptr) {
        // The half fills 26 columns and the blank before the bar is the 27th, which puts the bar
        // in column 28.
        write_row_half(report, *io, marks.io_mark);
        write_text(report, " |");
    } else {
        write_text(report, "|", 28);  // the bar stays in column 28 under the heading
    }
    if (oi != nullptr) {
        write_row_half(report, *oi, marks.oi_mark);
        write_char(report, ' ');
    }
    write_line_end(report);
}

void write_correspondence_table(text_file& report, const report_inputs& inputs) {
    if (inputs.html_output)
        write_html_intro(report);
    else
        write_text_intro(report);
    // The width of 27 places the bar that follows in column 28, in line with the bars of the rows.
    write_text(report, "inside->outside ", 27);
    write_line(report, "| outside->inside");

    const helix_candidates& candidates = inputs.prediction.candidates;
    // Each candidate helix appears in exactly one row, either paired or alone, because every row
    // moves past the entries it uses.
    for (const correspondence_row& row : correspondence_rows(candidates))
        write_correspondence_row(report, candidates, row.io_index, row.oi_index);

    write_line_end(report);
    if (inputs.html_output)
        write_line(report, "</PRE><HR>");
    else
        write_line_end(report);
}

}  // namespace quilon
