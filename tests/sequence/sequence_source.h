// Reading a sequence file's bytes through either way the program gets them: a named
// file, or standard input fed by a pipe.
#pragma once

#include <cstdint>
#include <string>

#include "sequence/sequence_file.h"

namespace quilon::test {

enum class source_kind { named_file, standard_input };

inline constexpr source_kind both_sources[] = {source_kind::named_file, source_kind::standard_input};

const char* source_name(source_kind kind);

// read_sequence_file over the bytes, from a temporary file or from a pipe on standard input.
sequence_read read_bytes(const std::string& bytes, source_kind kind, std::int64_t max_length = max_seq_len);

// load_sequence over the bytes; `sequence` starts as given.
int load_bytes(const std::string& bytes, source_kind kind, seq_buffer& sequence);

std::string fixture_path(const std::string& name);
std::string fixture_bytes(const std::string& name);

}  // namespace quilon::test
