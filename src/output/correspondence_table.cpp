// Section 2: helices of both orientations that occupy the same stretch, side by side,
// with marks for the orientation that scores clearly better.
#include "output/report.h"
#include "output/report_lines.h"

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

struct row_marks {
    std::string_view io_mark;
    std::string_view oi_mark;
};

// Both helices present: the better one is marked when it leads by more than the
// preference difference, strongly when by more than the strong one. Significance plays
// no part.
row_marks compare_scores(const helix& io, const helix& oi) {
    const std::int64_t d = static_cast<std::int64_t>(io.score) - oi.score;
    if (d > strong_preference_diff) return {"++", "  "};
    if (d > preference_diff) return {" +", "  "};
    if (d < -strong_preference_diff) return {"  ", "++"};
    if (d < -preference_diff) return {"  ", " +"};
    return {"  ", "  "};
}

// Columns 1 to 26 of one half: the helix in brackets when it is insignificant.
void write_row_half(text_file& f, const helix& h, std::string_view mark) {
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

struct row_indices {
    std::size_t io_index = 0;
    std::size_t oi_index = 0;
};

// The next row of the table, given the first helices i and j not yet shown. Two helices
// share a row when the core of the one with the larger centre starts at or before the
// end of the other's core; otherwise the one with the smaller centre stands alone and
// the other waits. Once one list is used up, the rest of the other stand alone.
row_indices next_row(const helix_candidates& lists, std::size_t i, std::size_t j) {
    const helix* a = list_entry(lists.io_helices, i);
    const helix* b = list_entry(lists.oi_helices, j);
    if (a == nullptr) return {0, j};
    if (b == nullptr) return {i, 0};
    if (a->center <= b->center)
        return b->core_start <= a->core_end ? row_indices{i, j} : row_indices{i, 0};
    return a->core_start <= b->core_end ? row_indices{i, j} : row_indices{0, j};
}

}  // namespace

void write_correspondence_row(text_file& report, const helix_candidates& candidates,
                              std::size_t io_index, std::size_t oi_index) {
    const helix* io = list_entry(candidates.io_helices, io_index);
    const helix* oi = list_entry(candidates.oi_helices, oi_index);
    if (io == nullptr && oi == nullptr) return;
    // A helix alone in its row has nothing to be compared with and counts as strongly preferred.
    const row_marks marks = io != nullptr && oi != nullptr ? compare_scores(*io, *oi)
                                                           : row_marks{"++", "++"};
    if (io != nullptr) {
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
    write_text(report, "inside->outside ", 27);
    write_line(report, "| outside->inside");

    const helix_candidates& lists = inputs.candidates;
    std::size_t i = 1;
    std::size_t j = 1;
    while (i <= lists.io_helices.size() || j <= lists.oi_helices.size()) {
        const row_indices row = next_row(lists, i, j);
        write_correspondence_row(report, lists, row.io_index, row.oi_index);
        if (row.io_index != 0) ++i;
        if (row.oi_index != 0) ++j;
    }

    write_line_end(report);
    if (inputs.html_output)
        write_line(report, "</PRE><HR>");
    else
        write_line_end(report);
}

}  // namespace quilon
