// The auxiliary table (the six profiles) and the plot file (the two combined scores),
// one comma-separated line per residue.
#include "output/side_files.h"

#include "output/report_lines.h"

namespace quilon {
namespace {

constexpr std::string_view aux_table_prompt =
    "filename for auxiliary table output (<RETURN> if none) : ";
constexpr std::string_view plot_file_prompt =
    "filename for prediction graphics values (<RETURN> if none) : ";

// Position p of a per-residue array; 0 where the array does not reach.
std::int32_t value_at(const std::vector<std::int32_t>& values, std::size_t p) {
    return p < values.size() ? values[p] : 0;
}

void write_aux_heading(text_file& outfile, std::string_view seq_file_name) {
    write_char(outfile, '"');
    write_text(outfile, "QUILON auxiliary table output for sequence : ");
    write_text(outfile, seq_file_name);
    write_char(outfile, '"');
    write_line_end(outfile);
    write_text(outfile, "\"seq\"", 5);
    for (std::string_view title : {"\"i-o center\"", "\"i-o Nter\"", "\"i-o Cter\"",
                                   "\"o-i center\"", "\"o-i Nter\"", "\"o-i Cter\""}) {
        write_char(outfile, ',');
        write_text(outfile, title, 12);
    }
    write_line_end(outfile);
}

void write_aux_row(text_file& outfile, char residue, std::size_t p, const profile_set& profiles) {
    write_char(outfile, residue, 5);
    for (const profile* column : {&profiles.io_center, &profiles.io_nt, &profiles.io_ct,
                                  &profiles.oi_center, &profiles.oi_nt, &profiles.oi_ct}) {
        write_char(outfile, ',');
        write_int(outfile, value_at(*column, p), 12);
    }
    write_line_end(outfile);
}

void write_plot_heading(text_file& outfile, const run_settings& settings) {
    write_text(outfile, "# QUILON prediction graphics output for : ");
    write_line(outfile, settings.seq_file_name);
    write_text(outfile, "# minimal TM segment length : ");
    write_int(outfile, settings.min_len);
    write_line_end(outfile);
    write_text(outfile, "# maximal TM segment length : ");
    write_int(outfile, settings.max_len);
    write_line_end(outfile);
    // The label of the first column is cut to that column's width of three.
    write_text(outfile, "# seq", 3);
    write_char(outfile, ',');
    write_text(outfile, "i-o", 10);
    write_char(outfile, ',');
    write_text(outfile, "o-i", 10);
    write_line_end(outfile);
}

void write_plot_row(text_file& outfile, char residue, std::size_t p, const helix_scores& scores) {
    write_char(outfile, residue, 3);
    write_char(outfile, ',');
    write_int(outfile, value_at(scores.io_score, p), 10);
    write_char(outfile, ',');
    write_int(outfile, value_at(scores.oi_score, p), 10);
    write_line_end(outfile);
}

}  // namespace

std::string side_file_name(console& con, bool given, std::string_view given_name, bool interactive,
                           std::string_view prompt) {
    if (given) return std::string(given_name);
    if (!interactive) return {};
    return prompt_line(con, prompt);
}

void write_aux_table(console& con, const run_settings& settings, std::string_view residues,
                     const profile_set& profiles) {
    const std::string name = side_file_name(con, settings.aux_table_given, settings.aux_table_name,
                                            settings.interactive, aux_table_prompt);
    if (name.empty()) return;
    text_file outfile;
    open_write(con, outfile, name);
    write_aux_heading(outfile, settings.seq_file_name);
    for (std::size_t p = 1; p <= residues.size(); ++p) write_aux_row(outfile, residues[p - 1], p, profiles);
    close_file(outfile);
}

void write_plot_file(console& con, const run_settings& settings, std::string_view residues,
                     const helix_scores& scores) {
    const std::string name = side_file_name(con, settings.plot_file_given, settings.plot_file_name,
                                            settings.interactive, plot_file_prompt);
    if (name.empty()) return;
    text_file outfile;
    open_write(con, outfile, name);
    write_plot_heading(outfile, settings);
    for (std::size_t p = 1; p <= residues.size(); ++p) write_plot_row(outfile, residues[p - 1], p, scores);
    close_file(outfile);
}

}  // namespace quilon
