/*
 * Decides whether a scan may write to its output by comparing file identities first and looking at
 * the existing content second. The files read and the output are described as file_use values,
 * with standard streams given by descriptor and the rest by path. The content check reads only the
 * start of a regular file and judges it by its first non-blank line. Nothing is written here; the
 * result is a message, or an empty string when there is no objection.
 */
#include "scan/scan_refusals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quilon::tools {
namespace {

// Enough to pass leading blank lines and see the first line of any sequence file.
constexpr std::size_t looked_at = 4096;

// Only a regular file is opened: opening a FIFO lets a writer waiting for a reader start
// (to fail once it is closed again), and opening a device can do things of its own.
std::string first_bytes_of(const std::string& path) {
    // Failure at any step gives an empty string, which holds_sequences takes as no sequences, so a
    // missing or unreadable output is not refused here.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    // The path may come to name something else after the stat. O_NONBLOCK keeps the open from
    // waiting on a FIFO, and the fstat below checks the file actually opened before it is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    std::string bytes(looked_at, '\0');
    ssize_t got = 0;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) got = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

bool is_own_three_line_header(std::string_view line) {
    // " | SP+TM" needs its own entry, since a line ending in "+TM" does not end in " | TM".
    for (std::string_view end : {" | TM", " | GLOB", " | SP", " | SP+TM"})
        if (line.ends_with(end)) return true;
    return false;
}

}  // namespace

bool holds_sequences(std::string_view first_bytes) {
    // The two bytes that begin gzip data; compressed content counts as sequences without being
    // unpacked.
    if (first_bytes.starts_with("\x1f\x8b")) return true;
    const std::size_t start = first_bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    // Without a newline the count is npos - start, still larger than the rest, so substr takes
    // everything up to the end.
    std::string_view line = first_bytes.substr(start, first_bytes.find('\n', start) - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(">")) return !is_own_three_line_header(line);
    return line.starts_with("ID   ") || line.starts_with("LOCUS");
}

std::vector<file_use> scan_files_read(const scan_options& options, const std::string& matrix_file,
                                      const std::string& learned_model_file, const tool_streams& streams) {
    std::vector<file_use> inputs;
    for (const std::string& input : options.inputs)
        inputs.push_back(input == "-" ? standard_stream("standard input", streams.in_fd)
                                      : named_file("input file " + input, input));
    inputs.push_back(named_file("matrix file " + matrix_file, matrix_file));
    inputs.push_back(named_file("signal-peptide file " + options.signal_model_file, options.signal_model_file));
    inputs.push_back(named_file("model file " + learned_model_file, learned_model_file));
    return inputs;
}

file_use scan_output_use(const scan_options& options, const tool_streams& streams) {
    if (options.output_file.empty() || options.output_file == "-") return standard_stream("standard output", streams.out_fd);
    return named_file("output file " + options.output_file, options.output_file);
}

std::string scan_output_refusal(const scan_options& options, const std::string& matrix_file,
                                const std::string& learned_model_file, const tool_streams& streams) {
    const std::vector<file_use> inputs = scan_files_read(options, matrix_file, learned_model_file, streams);
    const file_use output = scan_output_use(options, streams);
    const bool to_standard_output = options.output_file.empty() || options.output_file == "-";
    // Tested before the content, so an output that is also an input gets this message rather than
    // the one about sequences.
    if (std::string refusal = same_file_refusal(inputs, {output}); !refusal.empty()) return refusal;
    if (!to_standard_output && holds_sequences(first_bytes_of(options.output_file)))
        return "output file " + options.output_file +
               " holds sequences (was the value of -o forgotten?); nothing was written";
    return {};
}

}  // namespace quilon::tools
