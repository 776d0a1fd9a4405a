/*
 * Keeps one line of a terminal up to date by writing it over itself after a carriage return. The
 * progress_line carries the width last drawn from call to call, so that a later call can blank out
 * what is there. A negative descriptor turns drawing, clearing and finishing off.
 */
#include "scan/scan_progress.h"

#include <cstdio>

#include "common/output_stream.h"

namespace quilon::tools {
namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(250);

// 1234567 as "1.23 M", 12345 as "12,345".
std::string amount(double value) {
    char text[32];
    if (value >= 1e9) std::snprintf(text, sizeof text, "%.2f G ", value / 1e9);
    else if (value >= 1e6) std::snprintf(text, sizeof text, "%.2f M ", value / 1e6);
    else std::snprintf(text, sizeof text, "%.0f ", value);
    return text;
}

void draw(progress_line& line) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - line.start).count();
    std::string text = line.program + ": " + progress_text(line.entries, line.residues, seconds, line.share);
    const std::size_t width = text.size();
    // Spaces cover the rest of a longer old text: 55 characters after 60 get 5 of them.
    // drawn_width then becomes 55, without the padding.
    if (width < line.drawn_width) text.append(line.drawn_width - width, ' ');
    write_all(line.fd, "\r" + text);
    line.drawn_width = width;
    line.last_drawn = std::chrono::steady_clock::now();
}

}  // namespace

progress_line make_progress_line(int fd, std::string_view program) {
    progress_line line;
    line.fd = fd;
    line.program = program;
    // With last_drawn set to now, show_progress draws nothing in the first 250 ms.
    line.start = line.last_drawn = std::chrono::steady_clock::now();
    return line;
}

std::string progress_text(std::int64_t entries, std::int64_t residues, double seconds, double share) {
    // The rate is 0 while no time has passed, which avoids dividing by zero.
    std::string text = amount(static_cast<double>(entries)) + "entries, " + amount(static_cast<double>(residues)) +
                       "residues, " + amount(seconds > 0 ? static_cast<double>(residues) / seconds : 0) +
                       "residues/s";
    // A negative share is left out; 0.456 gives ", 46 % read".
    if (share >= 0) {
        char percent[32];
        std::snprintf(percent, sizeof percent, ", %.0f %% read", 100 * share);
        text += percent;
    }
    return text;
}

void show_progress(progress_line& line) {
    if (line.fd < 0) return;
    if (std::chrono::steady_clock::now() - line.last_drawn < redraw_interval) return;
    draw(line);
}

void clear_progress(progress_line& line) {
    if (line.fd < 0 || line.drawn_width == 0) return;
    write_all(line.fd, "\r" + std::string(line.drawn_width, ' ') + "\r");
    line.drawn_width = 0;
}

void finish_progress(progress_line& line) {
    if (line.fd < 0) return;
    // Drawn whatever the interval, so that the final totals are shown.
    draw(line);
    write_all(line.fd, "\n");
    line.drawn_width = 0;
}

}  // namespace quilon::tools
