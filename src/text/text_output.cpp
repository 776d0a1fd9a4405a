// Writing items, with field widths, and handing each write statement to the system.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "text/fatal_stop.h"
#include "text/text_file.h"
#include "text/text_output.h"

namespace quilon {
namespace {

// Gathers items, right-justified in their fields, in the stream's pending_output until
// end_statement hands them to the descriptor in one go. write_line_end does so after adding its
// LF; a caller that leaves the line open has to call end_statement itself, or the text waits for a
// later one or for close_file.
void pad_to(std::string& out, std::size_t item_length, int width) {
    if (width > 0 && item_length < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - item_length, ' ');
}

}  // namespace

void write_text(text_file& f, std::string_view text, int width) {
    // With a width of 4, "abcdef" becomes "abcd" and "ab" gets two blanks in front.
    if (width > 0 && text.size() > static_cast<std::size_t>(width)) text = text.substr(0, static_cast<std::size_t>(width));
    pad_to(f.stream->pending_output, text.size(), width);
    f.stream->pending_output += text;
}

void write_char(text_file& f, char c, int width) {
    pad_to(f.stream->pending_output, 1, width);
    f.stream->pending_output += c;
}

void write_int(text_file& f, std::int64_t value, int width) {
    const std::string digits = std::to_string(value);
    pad_to(f.stream->pending_output, digits.size(), width);
    f.stream->pending_output += digits;
}

void write_line_end(text_file& f) {
    f.stream->pending_output += '\n';
    end_statement(f);
}

void end_statement(text_file& f) {
    if (f.stream->held_in_memory) return;
    std::string& pending = f.stream->pending_output;
    std::size_t done = 0;
    while (done < pending.size()) {
        const ssize_t n = ::write(f.stream->fd, pending.data() + done, pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for it.
            const int error = n < 0 ? errno : EIO;
            // Emptied before the stop, so that nothing still running can send the same text again.
            pending.clear();
            fatal_stop(error_writing, f.label, error);
        }
        done += static_cast<std::size_t>(n);
    }
    pending.clear();
}

}  // namespace quilon
