// Line reading for sequence files: every read first tests for the end, so the end-of-data
// stop of the text layer never arises from a sequence file.
#include "sequence/entry_reading_internal.h"
#include "text/text_input.h"

namespace quilon {

bool lines_at_end(seq_lines& lines) {
    return lines.replay_pos >= lines.kept.size() && at_file_end(*lines.file);
}

std::string next_line(seq_lines& lines) {
    if (lines.replay_pos < lines.kept.size()) {
        std::string line = std::move(lines.kept[lines.replay_pos++]);
        if (lines.replay_pos == lines.kept.size()) drop_kept_lines(lines);
        return line;
    }
    if (at_file_end(*lines.file)) return {};
    std::string line = read_line(*lines.file, seq_line_capacity);
    if (!at_file_end(*lines.file)) skip_line(*lines.file);
    if (lines.keeping) {
        lines.kept.push_back(line);
        lines.replay_pos = lines.kept.size();
    }
    return line;
}

void replay_kept_lines(seq_lines& lines) {
    lines.keeping = false;
    lines.replay_pos = 0;
}

void drop_kept_lines(seq_lines& lines) {
    lines.keeping = false;
    lines.replay_pos = 0;
    std::vector<std::string>().swap(lines.kept);
}

}  // namespace quilon
