// The auxiliary table (the six profiles) and the plot file (the two combined scores),
// one comma-separated line per residue.
#include "output/side_files.h"

#include "output/report_lines_internal.h"

namespace quilon {
namespace {

// Position p of a per-residue array; 0 where the array does not reach.
std::int32_t value_at(const std::vector<std::int32_t>& values, std::size_t p) {
    // The arrays are indexed from 1, so covering n residues takes n + 1 entries. An array with
    // only n entries gives 0 for the last residue instead of being read past its end.
    return p < values.size() ? values[p] : 0;
}

void write_aux_heading(text_file& outfile, std::string_view seq_file_name) {
    write_char(outfile, '"');
    write_text(outfile, "QUILON auxiliary table output for sequence : ");
    write_text(outfile, seq_file_name);
    write_char(outfile, '"');
    write_line_end(outfile);
    write_text(outfile, "\"seq\"", 5);
    // The titles must keep the order of the columns in write_aux_row, as nothing else ties a title
    // to its profile. Title and value are both 12 wide, and the first column is 5 wide in both.
    for (std::string_view title : {"\"i-o center\"", "\"i-o Nter\"", "\"i-o Cter\"",
                                   "\"o-i center\"", "\"o-i Nter\"", "\"o-i Cter\""}) {
        write_char(outfile, ',');
        write_text(outfile, title, 12);
    }
    write_line_end(outfile);
}

void write_aux_row(text_file& outfile, char residue, std::size_t p, const profile_set& profiles) {
    write_char(outfile, residue, 5);
    // Pointers are listed so that the loop goes over the six profiles without copying them.
    for (const profile* column : {&profiles.io_center, &profiles.io_nt, &profiles.io_ct,
                                  &profiles.oi_center, &profiles.oi_nt, &profiles.oi_ct}) {
        write_char(outfile, ',');
        write_int(outfile, value_at(*column, p), 12);
    }
    write_line_end(outfile);
}

// The lines before the column labels start with #, which sets them apart from the data. The two
// lengths are only recorded here and do not affect the rows.
void write_plot_heading(text_file& outfile, std::string_view seq_file_name, std::int32_t min_len,
                        std::int32_t max_len) {
    write_text(outfile, "# QUILON prediction graphics output for : ");
    write_line(outfile, seq_file_name);
    write_text(outfile, "# minimal TM segment length : ");
    write_int(outfile, min_len);
    write_line_end(outfile);
    write_text(outfile, "# maximal TM segment length : ");
    write_int(outfile, max_len);
    write_line_end(outfile);
    // The label of the first column is cut to that column's width of three.
    write_text(outfile, "# seq", 3);
    write_char(outfile, ',');
    write_text(outfile, "i-o", 10);
    write_char(outfile, ',');
    write_text(outfile, "o-i", 10);
    write_line_end(outfile);
}

// The widths of 3, 10 and 10 repeat those of the column labels, so the two must be changed
// together.
void write_plot_row(text_file& outfile, char residue, std::size_t p, const helix_scores& scores) {
    write_char(outfile, residue, 3);
    write_char(outfile, ',');
    write_int(outfile, value_at(scores.io_score, p), 10);
    write_char(outfile, ',');
    write_int(outfile, value_at(scores.oi_score, p), 10);
    write_line_end(outfile);
}

}  // namespace

void write_aux_table(text_file& outfile, std::string_view seq_file_name, std::string_view residues,
                     const profile_set& profiles) {
    write_aux_heading(outfile, seq_file_name);
    // p counts from 1 to suit the profiles, while the residue text counts from 0, hence p - 1. An
    // empty sequence leaves just the heading.
    for (std::size_t p = 1; p <= residues.size(); ++p) write_aux_row(outfile, residues[p - 1], p, profiles);
}

void write_plot_file(text_file& outfile, std::string_view seq_file_name, std::int32_t min_len,
                     std::int32_t max_len, std::string_view residues, const helix_scores& scores) {
    write_plot_heading(outfile, seq_file_name, min_len, max_len);
    // The residues alone decide the number of rows; scores that are too short are filled up with 0
    // by value_at.
    for (std::size_t p = 1; p <= residues.size(); ++p) write_plot_row(outfile, residues[p - 1], p, scores);
}

}  // namespace quilon
