/*
 * Turns a file or standard input into a stream of uncompressed bytes. open_byte_source reads the
 * first bytes into `pending`, decides from them between plain, gzip and refused input, and sets up
 * zlib where needed; read_source then serves the data through read_plain or read_gzip. Both paths
 * use up `pending` first, so the bytes examined while opening are not lost. A source must be
 * opened successfully before it is read, and `ended`, `error` or `stop` makes further reads return
 * 0.
 */
#include "common/input_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace quilon::tools {
namespace {

// How much one read_more call asks for, also for plain input while it is being opened.
constexpr std::size_t compressed_block = 1 << 18;

// `bytes` is compared by its full length, which includes the zero byte closing the xz mark; a view
// made from a plain char pointer would lose it.
struct compression_mark {
    std::string_view name;
    std::string_view bytes;
};

using namespace std::string_view_literals;

// The first bytes of each stream. bzip2 follows "BZh" and a block size digit with the
// mark of its first block, or with that of the end for an empty stream.
constexpr std::array<compression_mark, 5> compression_marks{{
    {"gzip", "\x1f\x8b\x08"sv},
    {"xz", "\xfd" "7zXZ\0"sv},
    {"zstd", "\x28\xb5\x2f\xfd"sv},
    {"lz4", "\x04\x22\x4d\x18"sv},
    {"bzip2", "BZh"sv},
}};
constexpr std::string_view bzip2_block = "1AY&SY";
constexpr std::string_view bzip2_end = "\x17rE8P\x90";

// How a mark compares with the bytes at hand: found, not there, or not yet decidable.
enum class mark_match { found, absent, undecided };

// Compares as many bytes as are there. For bzip2, "BZ" or "BZh9" followed by "1AY" is undecided,
// "BZh0" is absent because the digit must be 1 to 9, and "BZh9" with a full block mark is found.
mark_match match_mark(const compression_mark& mark, std::string_view bytes) {
    const std::size_t seen = std::min(bytes.size(), mark.bytes.size());
    if (bytes.substr(0, seen) != mark.bytes.substr(0, seen)) return mark_match::absent;
    if (seen < mark.bytes.size()) return mark_match::undecided;
    if (mark.name != "bzip2") return mark_match::found;
    if (bytes.size() < 4) return mark_match::undecided;
    if (bytes[3] < '1' || bytes[3] > '9') return mark_match::absent;
    const std::string_view rest = bytes.substr(4, 6);
    for (const std::string_view block : {bzip2_block, bzip2_end}) {
        if (rest == block) return mark_match::found;
        if (rest.size() < block.size() && block.substr(0, rest.size()) == rest) return mark_match::undecided;
    }
    return mark_match::absent;
}

// Uses errno as it stands, so call it before any other system call can change it.
std::string system_error_text() { return std::strerror(errno); }

// Reads more of the file into `pending`; false at its end or after a failure.
bool read_more(byte_source& source) {
    if (source.file_ended) return false;
    // Dropping the used bytes keeps the buffer from growing with the file. It also invalidates
    // pointers into `pending`, which is why read_gzip sets next_in again in each round.
    source.pending.erase(source.pending.begin(), source.pending.begin() + static_cast<std::ptrdiff_t>(source.pending_pos));
    source.pending_pos = 0;
    const std::size_t old_size = source.pending.size();
    source.pending.resize(old_size + compressed_block);
    for (;;) {
        const ssize_t got = ::read(source.fd, source.pending.data() + old_size, compressed_block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) source.error = source.name + ": cannot read: " + system_error_text();
        // Cuts the buffer back to what arrived; a failed read's -1 counts as 0, so no filler bytes
        // remain.
        source.pending.resize(old_size + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0) {
            source.file_ended = true;
            return false;
        }
        source.file_bytes_read += got;
        return true;
    }
}

std::size_t pending_size(const byte_source& source) { return source.pending.size() - source.pending_pos; }

std::size_t read_plain(byte_source& source, char* out, std::size_t room) {
    // Hands out what was read while opening. The result may be smaller than `room` without meaning
    // the end of the data.
    if (pending_size(source) > 0) {
        const std::size_t taken = std::min(room, pending_size(source));
        std::memcpy(out, source.pending.data() + source.pending_pos, taken);
        source.pending_pos += taken;
        return taken;
    }
    for (;;) {
        const ssize_t got = ::read(source.fd, out, room);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) source.error = source.name + ": cannot read: " + system_error_text();
        if (got <= 0) return 0;
        source.file_bytes_read += got;
        return static_cast<std::size_t>(got);
    }
}

// After the end of a gzip member: another member, the end of the file, or data that is
// not gzip (which is refused rather than dropped). True when another member follows.
bool next_member(byte_source& source) {
    // A read can end between the two bytes of the next member's header, so one pending byte is not
    // enough to decide.
    while (pending_size(source) < 2 && read_more(source)) {
    }
    if (!source.error.empty()) return false;
    if (pending_size(source) == 0) return false;
    const unsigned char* at = source.pending.data() + source.pending_pos;
    if (pending_size(source) >= 2 && at[0] == 0x1f && at[1] == 0x8b) {
        // Readies the inflater for a new member while keeping its allocated memory and gzip
        // setting.
        inflateReset(source.inflater.get());
        return true;
    }
    // Bytes read less bytes unused is the file position of the first refused byte: 1000 read with
    // 40 pending gives 960.
    const std::int64_t offset = source.file_bytes_read - static_cast<std::int64_t>(pending_size(source));
    source.stop = source.name + ": byte " + std::to_string(offset) +
                   ": data that is not gzip-compressed follows the gzip-compressed data; the rest is not read";
    return false;
}

std::size_t read_gzip(byte_source& source, char* out, std::size_t room) {
    z_stream& stream = *source.inflater;
    stream.next_out = reinterpret_cast<Bytef*>(out);
    // zlib counts in uInt, which may be narrower than size_t, so one call yields at most 1 GiB.
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1U << 30));
    // Repeats until some output exists. A round may consume only a header or an empty member, and
    // returning 0 then would look like the end of the data.
    while (stream.avail_out == static_cast<uInt>(std::min<std::size_t>(room, 1U << 30))) {
        // next_member returns true only with two bytes pending, so running out of file here means
        // that a member has begun and not finished.
        if (pending_size(source) == 0 && !read_more(source)) {
            if (source.error.empty())
                source.error = source.name + ": the gzip-compressed data is cut short (the file is truncated)";
            return 0;
        }
        stream.next_in = source.pending.data() + source.pending_pos;
        stream.avail_in = static_cast<uInt>(pending_size(source));
        // Z_BUF_ERROR only says that no progress was possible in this call; it is not fatal, and
        // the loop goes on.
        const int code = inflate(&stream, Z_NO_FLUSH);
        // Whatever inflate left in avail_in is still unused: of 1000 buffered bytes with 40 left,
        // the next to use is at 960.
        source.pending_pos = source.pending.size() - stream.avail_in;
        if (code == Z_STREAM_END) {
            if (!next_member(source)) {
                // Output made in this same round is still returned; the caller sees 0, and reads
                // `error` or `stop`, on the next call.
                source.ended = true;
                break;
            }
        } else if (code == Z_MEM_ERROR) {
            source.error = source.name + ": out of memory while decompressing";
            return 0;
        } else if (code != Z_OK && code != Z_BUF_ERROR) {
            const std::int64_t offset = source.file_bytes_read - static_cast<std::int64_t>(pending_size(source));
            source.error = source.name + ": damaged gzip-compressed data near byte " + std::to_string(offset) +
                           (stream.msg != nullptr ? std::string(" (") + stream.msg + ")" : std::string());
            return 0;
        }
    }
    return static_cast<std::size_t>(reinterpret_cast<char*>(stream.next_out) - out);
}

}  // namespace

// inflateEnd releases what zlib allocated inside the stream; the z_stream itself came from new in
// open_byte_source.
void inflate_ender::operator()(z_stream* stream) const {
    inflateEnd(stream);
    delete stream;
}

// For standard input this is the duplicate, so the caller's own descriptor stays open.
byte_source::~byte_source() {
    if (fd >= 0) ::close(fd);
}

std::string_view compression_at(std::string_view bytes) {
    for (const compression_mark& mark : compression_marks)
        if (match_mark(mark, bytes) == mark_match::found) return mark.name;
    return {};
}

std::size_t find_compressed_data(std::string_view data, bool complete) {
    std::size_t first = std::string_view::npos;
    for (const compression_mark& mark : compression_marks) {
        const char lead = mark.bytes.front();
        // Later marks are searched only before the earliest position found so far, so the result
        // is the smallest over all marks. A find that returns npos also ends the loop.
        for (std::size_t at = data.find(lead); at < first; at = data.find(lead, at + 1)) {
            const mark_match match = match_mark(mark, data.substr(at));
            if (match == mark_match::found || (match == mark_match::undecided && !complete)) {
                first = at;
                break;
            }
        }
    }
    return first;
}

bool open_byte_source(byte_source& source, const std::string& file_name, int in_fd, std::string& error) {
    const bool standard_input = file_name == "-";
    source.name = standard_input ? "standard input" : file_name;
    // The duplicate can be closed independently but shares its file offset with in_fd, so reading
    // here advances the caller's descriptor too.
    source.fd = standard_input ? ::fcntl(in_fd, F_DUPFD_CLOEXEC, 0) : ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) {
        error = "cannot open " + source.name + ": " + system_error_text();
        return false;
    }
    // A pipe may deliver only a few bytes at a time, so reading goes on until the longest mark
    // fits or the input ends.
    while (pending_size(source) < longest_compression_mark && read_more(source)) {
    }
    if (!source.error.empty()) {
        error = source.error;
        return false;
    }
    const std::string_view first(reinterpret_cast<const char*>(source.pending.data()), source.pending.size());
    // Two bytes are enough for gzip here, as in next_member. Input with 1f 8b and an unexpected
    // third byte thus goes to zlib and is reported as damaged instead of being read as plain text.
    const std::string_view compression = first.size() >= 2 && first.substr(0, 2) == "\x1f\x8b" ? "gzip" : compression_at(first);
    if (!compression.empty() && compression != "gzip") {
        error = source.name + ": " + std::string(compression) + "-compressed input is not supported; decompress it first";
        return false;
    }
    source.gzip = !compression.empty();
    struct stat status {};
    if (!source.gzip && ::fstat(source.fd, &status) == 0 && S_ISREG(status.st_mode)) source.file_size = status.st_size;
    if (source.gzip) {
        // The zeroed fields select zlib's default allocator and let inflateEnd return harmlessly
        // if the initialization below fails.
        source.inflater.reset(new z_stream{});
        // Adding 16 makes zlib accept only the gzip format; MAX_WBITS allows the largest window.
        if (inflateInit2(source.inflater.get(), 16 + MAX_WBITS) != Z_OK) {
            error = source.name + ": out of memory";
            return false;
        }
    }
    return true;
}

std::size_t read_source(byte_source& source, char* out, std::size_t room) {
    if (source.ended || !source.error.empty() || !source.stop.empty() || room == 0) return 0;
    const std::size_t got = source.gzip ? read_gzip(source, out, room) : read_plain(source, out, room);
    // Only plain input ends on a 0; read_gzip sets `ended` itself after the last member.
    if (got == 0 && source.error.empty() && !source.gzip) source.ended = true;
    return got;
}

}  // namespace quilon::tools
