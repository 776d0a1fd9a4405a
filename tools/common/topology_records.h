// Proteins of known membrane topology in the three-line layout: a header line, the
// residues, and one label per residue (H/h helix, B/b beta strand, S signal peptide,
// 1 inside, 2 outside, U unknown). The letters of quilon-scan's 3line output (I inside,
// O outside, M membrane helix) and lower-case s and u are read as their equivalents, so
// that the tools read each other's files; any other letter is refused.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace quilon::tools {

enum class record_kind { alpha_membrane, beta_membrane, globular, globular_signal };

struct topology_record {
    std::string header;    // without the leading '>'
    std::string residues;  // as read
    std::string labels;    // as read (I O M s u as 1 2 H S U), same length as residues
    record_kind kind = record_kind::globular;
};

// A run of labels of one kind, 1-based inclusive positions.
struct segment {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

struct topology_file {
    std::vector<topology_record> records;
    std::string error;  // empty when the file was read completely
};

// The longest line the line-based readers of the tools take: far beyond any protein, and a
// bound on what a device or pipe without end (/dev/zero) can make them hold.
inline constexpr std::size_t longest_record_line = std::size_t{16} << 20;

enum class line_read { line, end, too_long };

// The next line of `in` without its LF; a last line without LF counts. Reading stops at
// the first byte beyond longest_record_line.
line_read read_bounded_line(std::istream& in, std::string& line);
// What a reader says of a line beyond that bound.
std::string line_too_long();

// Opens a named file to be read line by line; the error ("PATH: cannot be opened", "PATH: is
// a directory") is empty when it opened. A directory would open and read as an empty file.
std::string open_lines(std::ifstream& in, const std::string& path);

// The label a letter of a label line is read as (I as 1, O as 2, M as H, s as S, u as U,
// the letters of the layout as themselves); '\0' for a letter that is not a label.
char label_meaning(char label);

// Reads every record of one file; on a malformed record the error names the file and
// the line, and the records read so far are kept.
topology_file read_topology_file(const std::string& path);

// Reads several files in the order given, appending their records.
topology_file read_topology_files(const std::vector<std::string>& paths);

// Beta strands make a barrel; helices an alpha-helical membrane protein; otherwise the
// protein is globular, with a signal peptide when any residue is labelled S.
record_kind classify_labels(std::string_view labels);

// Runs of H/h: an upper-case letter after a lower-case one (or the reverse) starts a
// new run, so that "HHHH2hhhh" and "HHHHhhhh" both hold two helices.
std::vector<segment> helix_segments(std::string_view labels);

// The membrane side of a flank label: '1' inside, '2' outside, anything else unknown.
enum class membrane_side { unknown, inside, outside };
membrane_side side_of_label(char label);

// The label just before the segment and just after it ('\0' beyond the sequence).
char label_before(std::string_view labels, const segment& s);
char label_after(std::string_view labels, const segment& s);

// The side of the chain before the first helix: the last inside/outside label before
// it, or, when there is none, the opposite of the first one after it.
membrane_side n_terminal_side(std::string_view labels, const std::vector<segment>& helices);

std::string upper_cased(std::string_view text);

}  // namespace quilon::tools
