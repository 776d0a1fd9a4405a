// Sequence loading of a file in any layout: the input is the file's content.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "harness.h"
#include "sequence_checks.h"
#include "sequence_reference.h"

// Writes the input to a work file, reads it with the program's reader, and holds that read against
// the general rules and then, field by field, against the reference reading of the same bytes. The
// file is then loaded by name, and the load is judged by the first read. Text with a UTF-16 mark
// is left out before anything is opened or written.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quilon;
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    if (fuzz::reference::is_utf16_text(content)) return 0;  // a fatal stop by the rules
    const std::string name = fuzz::work_path("quilon.in");
    fuzz::write_work_file("quilon.in", content);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    console con;
    open_console(con, null_fd, null_fd, null_fd);
    {
        const fuzz::in_process_stage stage;
        const sequence_read read = read_sequence_file(con, name, max_seq_len);
        // The rules are checked on the text behind the byte-order mark; the reference reading
        // below takes the raw content because it strips the mark itself.
        fuzz::check_sequence_read(read, fuzz::reference::without_byte_order_mark(content));
        const sequence_read expected = fuzz::reference::read_first_entry(content);
        fuzz::require(read.status == expected.status, "status differs from the reference reading");
        fuzz::require(read.format_code == expected.format_code, "layout differs from the reference reading");
        fuzz::require(read.residues == expected.residues, "residues differ from the reference reading");
        fuzz::require(read.entry_title == expected.entry_title, "title differs from the reference reading");
        fuzz::require(read.entries_seen == expected.entries_seen, "entries seen differ from the reference reading");
        seq_buffer sequence;
        // The load gets only the name, so the work file must stay unchanged between the read above
        // and this call.
        const int result = load_sequence(con, name, sequence);
        fuzz::check_loaded_sequence(read, result, sequence);
    }
    ::close(null_fd);
    return 0;
}
