// Line reading for sequence files: every read first tests for the end, so the end-of-data
// stop of the text layer never arises from a sequence file.
#include "sequence/entry_reading_internal.h"
#include "text/text_input.h"

namespace quilon {

bool lines_at_end(seq_lines& lines) { return at_file_end(*lines.file); }

std::string next_line(seq_lines& lines) {
    if (at_file_end(*lines.file)) return {};
    std::string line = read_line(*lines.file, seq_line_capacity);
    if (!at_file_end(*lines.file)) skip_line(*lines.file);
    return line;
}

}  // namespace quilon
