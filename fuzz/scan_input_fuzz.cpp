// quilon-scan's input reader (FASTA, EMBL/UniProt, GenBank; plain or gzip): the first byte
// of the input chooses how the rest is stored: plain, gzip-compressed, or cut in two at a
// point the second byte gives, the first part compressed and the second plain, or the
// reverse. Every entry read keeps the reader's rules; the compressed file reads exactly as
// the plain one, standard input exactly as a named file, and a file whose compression
// changes inside is stopped.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include "common/input_bytes.h"
#include "common/sequence_input.h"
#include "harness.h"

namespace {

using namespace quilon;

std::string gzip_bytes(std::string_view plain) {
    z_stream stream{};
    fuzz::require(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK,
                  "zlib refuses to start");
    std::string packed(deflateBound(&stream, plain.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    fuzz::require(deflate(&stream, Z_FINISH) == Z_STREAM_END, "zlib did not finish");
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

struct reading {
    std::vector<tools::entry_status> statuses;
    std::vector<tools::sequence_entry> entries;
    std::vector<std::string> messages;
};

bool is_scan_residue(char c) { return (c >= 'A' && c <= 'Z') || c == '*' || c == '.' || c == '-' || c == '?' || c == '_'; }

void check_entry(const tools::sequence_entry& entry) {
    fuzz::require(!entry.id.empty(), "an entry without a name");
    fuzz::require(entry.id.find_first_of(" \t\n") == std::string::npos, "a name of more than one word");
    fuzz::require(entry.id.size() <= tools::most_id_bytes, "a name beyond the id limit");
    fuzz::require(!entry.id_cut || entry.id.size() == tools::most_id_bytes, "a name said to be cut that is short");
    fuzz::require(!entry.residues.empty(), "an entry without residues handed on");
    fuzz::require(std::ssize(entry.residues) <= tools::most_entry_residues, "an entry beyond the residue limit");
    fuzz::require(std::all_of(entry.residues.begin(), entry.residues.end(), is_scan_residue),
                  "a residue that is no upper-cased residue character");
}

// Reads the file to its end (or first failure), through its name or, for "-", through fd.
reading read_all(const std::string& name, int fd, std::size_t input_size) {
    reading r;
    tools::entry_reader reader;
    std::string error;
    if (!tools::open_entry_reader(reader, name, fd, error)) {
        r.messages.push_back(error);
        return r;
    }
    for (;;) {
        tools::sequence_entry entry;
        const tools::entry_result result = tools::read_next_entry(reader, entry);
        if (result.status == tools::entry_status::end) break;
        r.statuses.push_back(result.status);
        r.messages.push_back(result.message);
        fuzz::require(r.statuses.size() <= input_size + 1, "more entries than bytes");
        if (result.status == tools::entry_status::entry) {
            check_entry(entry);
            r.entries.push_back(std::move(entry));
        }
        if (result.status == tools::entry_status::failed) break;
    }
    return r;
}

bool same_entries(const reading& a, const reading& b) {
    if (a.statuses != b.statuses || a.entries.size() != b.entries.size()) return false;
    for (std::size_t k = 0; k < a.entries.size(); ++k)
        if (a.entries[k].id != b.entries[k].id || a.entries[k].description != b.entries[k].description ||
            a.entries[k].residues != b.entries[k].residues)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int mode = data[0] % 4;
    const std::string_view content(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t cut = content.size() * data[1] / 256;
    const std::string name = fuzz::work_path("input");
    const fuzz::in_process_stage stage;
    fuzz::write_work_file("input", content);
    const reading plain = read_all(name, -1, content.size());
    if (mode == 0) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        const reading standard_input = read_all("-", fd, content.size());
        ::close(fd);
        fuzz::require(same_entries(plain, standard_input), "standard input reads unlike the named file");
        return 0;
    }
    // A plain file that begins like gzip data is read as such, one that begins like other
    // compressed data is refused when opened; any other, compressed once more, reads as plain.
    if (mode == 1 && !content.starts_with("\x1f\x8b") && tools::compression_at(content).empty()) {
        fuzz::write_work_file("input", gzip_bytes(content));
        const reading packed = read_all(name, -1, content.size());
        fuzz::require(same_entries(plain, packed) && plain.messages == packed.messages,
                      "the compressed file reads unlike the plain one");
        return 0;
    }
    if (mode == 1) return 0;
    // Mixed storage: a change of compression inside a file stops the reading with a message;
    // what was read before keeps the rules.
    const std::string_view first = content.substr(0, cut);
    const std::string_view second = content.substr(cut);
    fuzz::write_work_file("input", mode == 2 ? gzip_bytes(first) + std::string(second)
                                             : std::string(first) + gzip_bytes(second));
    const reading mixed = read_all(name, -1, size);
    const bool changes = mode == 2 ? !second.empty() : !first.empty() && tools::compression_at(first).empty();
    fuzz::require(!changes || (!mixed.statuses.empty() && mixed.statuses.back() == tools::entry_status::failed) ||
                      (mixed.statuses.empty() && !mixed.messages.empty()),
                  "a change of compression inside the file read on to the end");
    return 0;
}
