// What made an output: the program's version, the method and the model files it used.
// Every tool that writes predictions (the scanner, the server, the workflow through the
// scanner) takes these lines from here, so that their outputs stay equal byte for byte.
//
// A model file is recorded by its base name, its size and the CRC-32 of its bytes, not by
// its path: the same data scanned from another folder or installation gives the same
// output, and a changed file shows by its checksum.
//   gff3            "#" lines after "##gff-version 3", one per item
//   tsv, summary    one "#" line before the line of column names
//   jsonl           a "provenance" object as the last field of every record
//   3line           nothing (the format has no place for it)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/prediction_formats.h"

namespace quilon::tools {

struct model_file_record {
    std::string kind;   // "matrix file", "signal-peptide file" or "learned model file"
    std::string name;   // the base name
    std::uintmax_t bytes = 0;
    std::uint32_t crc32 = 0;
};

struct run_provenance {
    std::string method;  // "matrix", "matrix with signal peptides" or "learned"
    std::vector<model_file_record> files;
};

inline constexpr std::string_view matrix_file_kind = "matrix file";
inline constexpr std::string_view signal_file_kind = "signal-peptide file";
inline constexpr std::string_view learned_file_kind = "learned model file";

// The record of a model file from the very bytes its model was loaded from: the file is
// not opened again, since a pipe or a FIFO would give nothing (or block) the second time.
// `path` is the name as given; the record keeps its base name.
model_file_record describe_model_bytes(std::string_view kind, const std::string& path, std::string_view bytes);

// The matrix method: the matrix file, and the signal-peptide file when one is used.
run_provenance matrix_provenance(const model_file_record& matrix_file,
                                 const std::optional<model_file_record>& signal_file);
run_provenance learned_provenance(const model_file_record& model_file);

// "Quilon 1.0.0, method matrix", then "matrix file matrix.tab, 12345 bytes, CRC-32 0a1b2c3d"
// for each file.
std::vector<std::string> provenance_items(const run_provenance& provenance);

// The comment lines of a format, written right after its first line (gff3) or before it
// (tsv, summary); empty for 3line and jsonl.
std::string provenance_comment(output_format format, const run_provenance& provenance);

// The format's preamble with its comment lines in their place.
std::string preamble_with_provenance(output_format format, const std::string& preamble,
                                     const run_provenance& provenance);

// The jsonl field's value: {"version":"1.0.0","method":"matrix","files":[{"kind":...,
// "name":...,"bytes":...,"crc32":"0a1b2c3d"}]}.
std::string provenance_json(const run_provenance& provenance);

// Adds the "provenance" field to the jsonl record that ends `out` (it ends in "}\n");
// nothing when `json` is empty.
void append_provenance_field(std::string& out, std::string_view json);

}  // namespace quilon::tools
