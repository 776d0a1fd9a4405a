// Reading lines and characters. The end of the data counts as met once an operation has
// looked beyond the last byte; after that only one skip_line is allowed, and only when the
// data did not end with a line end.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/fatal_stop.h"
#include "text/text_file.h"
#include "text/text_input.h"

namespace quilon {
namespace {

constexpr std::size_t read_chunk = 65536;

// Takes the next bytes from the system; false at the end of the data. The bytes already
// taken are dropped, except those from a mark on.
// Marked cold so that it stays out of the character readers, which mostly find a byte in the
// buffer and then need no more than a few instructions.
[[gnu::cold]] bool refill(text_file& f) {
    byte_stream& s = *f.stream;
    if (s.source_exhausted) return false;
    const std::size_t keep_from = s.marked ? s.mark_pos : s.read_len;
    if (keep_from > 0)
        std::copy(s.read_buffer.begin() + static_cast<std::ptrdiff_t>(keep_from),
                  s.read_buffer.begin() + static_cast<std::ptrdiff_t>(s.read_len), s.read_buffer.begin());
    s.read_len -= keep_from;
    s.read_pos -= keep_from;
    s.mark_pos = 0;  // a mark lay at keep_from
    if (s.read_buffer.size() < s.read_len + read_chunk) s.read_buffer.resize(s.read_len + read_chunk);
    for (;;) {
        const ssize_t n = ::read(s.fd, s.read_buffer.data() + s.read_len, read_chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fatal_stop(error_reading, f.label, errno);
        if (n == 0) {
            s.source_exhausted = true;
            return false;
        }
        s.read_len += static_cast<std::size_t>(n);
        s.any_byte_read = true;
        s.last_byte_was_lf = s.read_buffer[s.read_len - 1] == '\n';
        return true;
    }
}

// True when a byte is available at the read position, taking more from the system if needed.
bool has_byte(text_file& f) {
    const byte_stream& s = *f.stream;
    if (s.read_pos < s.read_len) return true;
    return refill(f);
}

bool meets_end(text_file& f) {
    if (has_byte(f)) return false;
    f.stream->end_met = true;
    return true;
}

// Moves the read position over `count` bytes. While a mark is held the bytes are dropped
// instead: the rest of a line that is skipped is not kept for going back.
void pass_over(byte_stream& s, std::size_t count) {
    if (!s.marked || count == 0) {
        s.read_pos += count;
        return;
    }
    const auto at = s.read_buffer.begin() + static_cast<std::ptrdiff_t>(s.read_pos);
    std::copy(at + static_cast<std::ptrdiff_t>(count), s.read_buffer.begin() + static_cast<std::ptrdiff_t>(s.read_len), at);
    s.read_len -= count;
}

char peek_byte(const text_file& f) { return f.stream->read_buffer[f.stream->read_pos]; }

}  // namespace

bool at_file_end(text_file& f) { return meets_end(f); }

bool at_line_end(text_file& f) { return meets_end(f) || peek_byte(f) == '\n'; }

char read_char(text_file& f) {
    if (meets_end(f)) fatal_stop(error_read_past_end, f.label);
    const char c = peek_byte(f);
    ++f.stream->read_pos;
    return c == '\n' ? ' ' : c;
}

std::string read_line(text_file& f, std::size_t capacity) {
    if (f.stream->end_met) fatal_stop(error_read_past_end, f.label);
    std::string line;
    while (line.size() < capacity) {
        if (meets_end(f)) break;
        byte_stream& s = *f.stream;
        const char* start = s.read_buffer.data() + s.read_pos;
        const std::size_t available = std::min(s.read_len - s.read_pos, capacity - line.size());
        const void* lf = std::memchr(start, '\n', available);
        const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
        line.append(start, take);
        s.read_pos += take;
        if (lf) break;
    }
    return line;
}

void skip_line(text_file& f) {
    byte_stream& s = *f.stream;
    if (s.end_met) {
        const bool unfinished_last_line = !s.any_byte_read || !s.last_byte_was_lf;
        if (!unfinished_last_line || s.final_skip_used) fatal_stop(error_read_past_end, f.label);
        s.final_skip_used = true;
        return;
    }
    while (!meets_end(f)) {
        const char* start = s.read_buffer.data() + s.read_pos;
        const std::size_t available = s.read_len - s.read_pos;
        const void* lf = std::memchr(start, '\n', available);
        pass_over(s, lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available);
        if (lf) {
            ++s.read_pos;
            return;
        }
    }
}

bool take_if_next(text_file& f, std::string_view bytes) {
    mark_place(f);
    for (const char c : bytes) {
        if (at_file_end(f) || peek_byte(f) != c) {
            return_to_mark(f);
            return false;
        }
        ++f.stream->read_pos;
    }
    drop_mark(f);
    return true;
}

std::vector<char> read_to_end(text_file& f, std::size_t limit) {
    std::vector<char> bytes;
    while (has_byte(f)) {
        byte_stream& s = *f.stream;
        const std::size_t available = s.read_len - s.read_pos;
        if (available > limit - bytes.size()) fatal_stop(error_reading, f.label, EFBIG);
        bytes.insert(bytes.end(), s.read_buffer.begin() + static_cast<std::ptrdiff_t>(s.read_pos),
                     s.read_buffer.begin() + static_cast<std::ptrdiff_t>(s.read_len));
        s.read_pos = s.read_len;
    }
    return bytes;
}

void mark_place(text_file& f) {
    byte_stream& s = *f.stream;
    s.marked = true;
    s.mark_pos = s.read_pos;
    s.mark_end_met = s.end_met;
    s.mark_final_skip_used = s.final_skip_used;
}

void return_to_mark(text_file& f) {
    byte_stream& s = *f.stream;
    s.read_pos = s.mark_pos;
    s.end_met = s.mark_end_met;
    s.final_skip_used = s.mark_final_skip_used;
    s.marked = false;
}

void drop_mark(text_file& f) { f.stream->marked = false; }

}  // namespace quilon
