// Outputs quilon-scan refuses before it writes anything: one that is the same file as an
// input, the matrix or a model file, and an existing file that holds sequences (as `-o first.fa`
// becomes when the value of -o was forgotten).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_options.h"
#include "common/output_stream.h"
#include "common/same_file.h"

namespace quilon::tools {

// True when the file's first bytes are gzip data or its first non-blank line begins a
// FASTA, EMBL or GenBank entry, unless that line is a header of the scanner's own 3line
// format (">id | TM", "| GLOB", "| SP", "| SP+TM"), which may be written over.
bool holds_sequences(std::string_view first_bytes);

// The files a scan reads (inputs, matrix, models) and the output it writes, as the
// refusals compare them; no plot may be written over one of them either.
std::vector<file_use> scan_files_read(const scan_options& options, const std::string& matrix_file,
                                      const std::string& learned_model_file, const tool_streams& streams);
file_use scan_output_use(const scan_options& options, const tool_streams& streams);

// The refusal message, empty when the output may be written.
std::string scan_output_refusal(const scan_options& options, const std::string& matrix_file,
                                const std::string& learned_model_file, const tool_streams& streams);

}  // namespace quilon::tools
