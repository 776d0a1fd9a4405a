/*
 * Escapes text for JSON and XML in one pass from left to right. Both public escapers ask
 * utf8_length what starts at the current byte: an ASCII byte goes to the format's own character
 * routine, a valid longer sequence is copied whole, and an invalid byte is replaced by itself
 * before the scan resumes at the next one.
 */
#include "common/text_escaping.h"

namespace quilon::tools {
namespace {

void append_unicode_escape(std::string& out, unsigned char c) {
    constexpr std::string_view hex = "0123456789abcdef";
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 15];
}

void append_json_char(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        default: break;
    }
    if (c < 0x20) append_unicode_escape(out, c);
    else out += static_cast<char>(c);
}

void append_xml_char(std::string& out, unsigned char c) {
    switch (c) {
        case '&': out += "&amp;"; return;
        case '<': out += "&lt;"; return;
        case '>': out += "&gt;"; return;
        case '"': out += "&quot;"; return;
        case '\'': out += "&apos;"; return;
        default: break;
    }
    const bool allowed = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
    // Tab, line feed and carriage return are the control characters kept; DEL (0x7f) is replaced
    // although it lies above 0x20.
    out += allowed && c != 0x7f ? static_cast<char>(c) : '?';
}

}  // namespace

// The caller must pass i < text.size(), since the lead byte is read without a check.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Leads 0x80 to 0xc1 fall through to 0: they are continuation bytes, or could start nothing
    // but an overlong two-byte form.
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4) length = 4;
    else return 0;
    // This has to come before the continuation bytes are read, as a sequence cut off by the end of
    // the text would otherwise be read past it.
    if (i + length > text.size()) return 0;
    // The second byte's range excludes overlong forms, surrogates and code points
    // beyond U+10FFFF.
    const unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    return length;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8_length(text, i);
        if (length == 1) append_json_char(out, c);
        else if (length == 0) append_unicode_escape(out, c);
        else out.append(text.substr(i, length));
        // An invalid byte reports length 0, so the step is forced to 1; without that the loop
        // would never end.
        i += length == 0 ? 1 : length;
    }
    out += '"';
    return out;
}

std::string xml_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_length(text, i);
        if (length == 1) append_xml_char(out, static_cast<unsigned char>(text[i]));
        else if (length == 0) out += '?';
        else out.append(text.substr(i, length));
        i += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace quilon::tools
