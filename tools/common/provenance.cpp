/*
 * Records what produced a set of predictions and renders that record for the output formats.
 * describe_model_bytes turns the loaded bytes into a file record, and matrix_provenance or
 * learned_provenance wraps such records in a run_provenance, from which the text is built. The
 * comment lines go from provenance_items through provenance_comment to preamble_with_provenance;
 * jsonl instead takes the string of provenance_json, which append_provenance_field inserts into a
 * finished record.
 */
#include "common/provenance.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "common/text_escaping.h"

namespace quilon::tools {
namespace {

std::string crc_text(std::uint32_t crc) {
    // Eight hexadecimal digits and the terminating null fill the nine chars; leading zeros are
    // kept, so 0xa1b becomes 00000a1b.
    std::array<char, 9> digits{};
    std::snprintf(digits.data(), digits.size(), "%08x", static_cast<unsigned>(crc));
    return digits.data();
}

}  // namespace

model_file_record describe_model_bytes(std::string_view kind, const std::string& path, std::string_view bytes) {
    model_file_record record{std::string(kind), std::filesystem::path(path).filename().string(), bytes.size(), 0};
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt of bytes at a time.
    constexpr std::size_t block = std::size_t{1} << 30;
    // Passing the running crc back in makes the blocks add up to the checksum of the whole: 2.5
    // GiB goes through as 1, 1 and 0.5 GiB. Empty input skips the loop and keeps the start value,
    // 0.
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        const std::size_t take = std::min(block, bytes.size() - at);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(take));
    }
    record.crc32 = static_cast<std::uint32_t>(crc);
    return record;
}

run_provenance matrix_provenance(const model_file_record& matrix_file,
                                 const std::optional<model_file_record>& signal_file) {
    run_provenance provenance{"matrix", {matrix_file}};
    if (!signal_file) return provenance;
    provenance.method = "matrix with signal peptides";
    provenance.files.push_back(*signal_file);
    return provenance;
}

run_provenance learned_provenance(const model_file_record& model_file) { return {"learned", {model_file}}; }

std::vector<std::string> provenance_items(const run_provenance& provenance) {
    std::vector<std::string> items{"Quilon " QUILON_VERSION ", method " + provenance.method};
    for (const model_file_record& file : provenance.files)
        items.push_back(file.kind + " " + file.name + ", " + std::to_string(file.bytes) + " bytes, CRC-32 " +
                        crc_text(file.crc32));
    return items;
}

std::string provenance_comment(output_format format, const run_provenance& provenance) {
    const std::vector<std::string> items = provenance_items(provenance);
    std::string out;
    switch (format) {
        case output_format::gff3:
            for (const std::string& item : items) out += "# " + item + "\n";
            break;
        case output_format::tsv:
        case output_format::summary:
            for (const std::string& item : items) out += (out.empty() ? "# " : "; ") + item;
            out += '\n';
            break;
        case output_format::three_line:
        case output_format::jsonl: break;
    }
    return out;
}

std::string preamble_with_provenance(output_format format, const std::string& preamble,
                                     const run_provenance& provenance) {
    const std::string comment = provenance_comment(format, provenance);
    if (format != output_format::gff3) return comment + preamble;
    // Without a line break in the preamble, find gives npos and adding 1 wraps it to 0, so the
    // comment goes in front of the whole preamble.
    const std::size_t first_line_end = preamble.find('\n') + 1;
    return preamble.substr(0, first_line_end) + comment + preamble.substr(first_line_end);
}

std::string provenance_json(const run_provenance& provenance) {
    std::string out = "{\"version\":" + json_string(QUILON_VERSION) + ",\"method\":" + json_string(provenance.method) +
                      ",\"files\":[";
    for (std::size_t k = 0; k < provenance.files.size(); ++k) {
        const model_file_record& file = provenance.files[k];
        if (k != 0) out += ',';
        out += "{\"kind\":" + json_string(file.kind) + ",\"name\":" + json_string(file.name) +
               ",\"bytes\":" + std::to_string(file.bytes) + ",\"crc32\":\"" + crc_text(file.crc32) + "\"}";
    }
    return out + "]}";
}

void append_provenance_field(std::string& out, std::string_view json) {
    // The closing brace and line break are cut off and put back behind the new field, so the last
    // record must already be complete; text with another ending is left as it was.
    if (json.empty() || !out.ends_with("}\n")) return;
    out.resize(out.size() - 2);
    out += ",\"provenance\":";
    out += json;
    out += "}\n";
}

}  // namespace quilon::tools
