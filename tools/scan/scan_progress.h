// The progress line of quilon-scan on standard error: entries and residues done, residues
// per second and, for a regular uncompressed file, the share of it read. It is redrawn in
// place at most a few times a second and never goes into the output.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quilon::tools {

struct progress_line {
    int fd = -1;  // -1: no progress line
    std::string program;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last_drawn;
    std::size_t drawn_width = 0;  // bytes of the line on the screen now
    std::int64_t entries = 0;
    std::int64_t residues = 0;
    double share = -1;  // of the file being read, -1 when not known
};

progress_line make_progress_line(int fd, std::string_view program);

// The line's text for the figures given; share is -1 when it is not known.
std::string progress_text(std::int64_t entries, std::int64_t residues, double seconds, double share);

// Redraws the line when the last drawing is old enough.
void show_progress(progress_line& line);
// Removes the line from the screen, so that a message can be written on its own line.
void clear_progress(progress_line& line);
// Draws the final figures and ends the line.
void finish_progress(progress_line& line);

}  // namespace quilon::tools
