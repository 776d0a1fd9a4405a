/*
 * Turns request text into sequence text and prediction settings, through one map of field names to
 * values. add_url_encoded fills the map and may be called several times on it, the value from the
 * earlier call winning. sequence_text and read_settings then look fields up without changing it.
 * read_settings stops at the first error, so the settings beside a non-empty error may be half
 * filled.
 */
#include "request_fields.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace quilon::serve {
namespace {

constexpr std::array<std::string_view, 7> form_field_names{"sequence", "method", "min_len", "max_len",
                                                           "signal_peptides", "probabilities", "format"};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decoding works on bytes: "%2F" becomes 2 * 16 + 15 = 47, a slash. A percent sign without two hex
// digits after it, as in "5%" or "%zz", is kept as it stands rather than refused.
std::string url_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && k + 2 < text.size() && hex_value(text[k + 1]) >= 0 && hex_value(text[k + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[k + 1]) * 16 + hex_value(text[k + 2]));
            k += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Null means the field is absent, which callers keep apart from present but empty. The pointer
// leads into the map and holds while that entry exists.
const std::string* field(const request_fields& fields, std::string_view name) {
    const auto found = fields.find(name);
    return found == fields.end() ? nullptr : &found->second;
}

std::string length_error(std::string_view name) {
    return std::string(name) + " must be a whole number from " + std::to_string(shortest_helix_bound) + " to " +
           std::to_string(longest_helix_bound);
}

// The field's length, or the default when it is absent or empty; false for anything else.
bool read_length(const request_fields& fields, std::string_view name, std::int32_t& length) {
    const std::string* text = field(fields, name);
    if (text == nullptr || text->empty()) return true;
    std::int32_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, failure] = std::from_chars(text->data(), end, value);
    // The test of stop against end refuses trailing text, so "25aa" fails although 25 was parsed.
    // On failure length is left untouched.
    if (failure != std::errc() || stop != end || value < shortest_helix_bound || value > longest_helix_bound) return false;
    length = value;
    return true;
}

// An absent field leaves the switch unchanged, while an empty one turns it off. Words must match
// exactly, so "On" is refused.
bool read_switch(const std::string* text, bool& on) {
    constexpr std::array<std::string_view, 4> on_words{"1", "on", "true", "yes"};
    constexpr std::array<std::string_view, 5> off_words{"", "0", "off", "false", "no"};
    if (text == nullptr) return true;
    if (std::find(on_words.begin(), on_words.end(), *text) != on_words.end()) on = true;
    else if (std::find(off_words.begin(), off_words.end(), *text) != off_words.end()) on = false;
    else return false;
    return true;
}

}  // namespace

void add_url_encoded(request_fields& fields, std::string_view text) {
    while (!text.empty()) {
        // Splitting comes before decoding, so an encoded %26 stays inside its value. The last pair
        // has no '&' after it: find gives npos, and the min calls cut that back to the length of
        // the text.
        const std::size_t end = std::min(text.find('&'), text.size());
        const std::string_view pair = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        const std::string name = url_decoded(pair.substr(0, equals));
        const std::string value = equals == std::string_view::npos ? std::string() : url_decoded(pair.substr(equals + 1));
        fields.emplace(name, value);
    }
}

bool looks_url_encoded(std::string_view body) {
    return std::any_of(form_field_names.begin(), form_field_names.end(), [body](std::string_view name) {
        // The second substr would throw for a body shorter than the name; && reaches it only once
        // the name has matched.
        return body.substr(0, name.size()) == name && body.substr(name.size(), 1) == "=";
    });
}

std::string sequence_text(const request_fields& fields) {
    const std::string* pasted = field(fields, "sequence");
    const std::string* file = field(fields, "file");
    std::string text = pasted != nullptr ? *pasted : std::string();
    if (file != nullptr && !file->empty()) {
        // Without this line end the first line of the file would run on from the last pasted line.
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += *file;
    }
    return text;
}

settings_reading read_settings(const request_fields& fields, const offered_choices& offered) {
    settings_reading reading;
    prediction_settings& settings = reading.settings;
    // The list of offered methods must not be empty, since front() is called unconditionally.
    settings.method = std::string(offered.methods.front());
    // The two lengths are compared after both are read, so a min_len given alone is held against
    // the default max_len.
    if (!read_length(fields, "min_len", settings.min_len)) reading.error = length_error("min_len");
    else if (!read_length(fields, "max_len", settings.max_len)) reading.error = length_error("max_len");
    else if (settings.min_len > settings.max_len)
        reading.error = "min_len (" + std::to_string(settings.min_len) + ") is above max_len (" +
                        std::to_string(settings.max_len) + ")";
    if (!reading.error.empty()) return reading;

    if (const std::string* method = field(fields, "method"); method != nullptr && !method->empty()) {
        const auto& methods = offered.methods;
        if (std::find(methods.begin(), methods.end(), *method) == methods.end()) {
            reading.error = "unknown method '" + *method + "'";
            return reading;
        }
        settings.method = *method;
    }
    for (const auto& [name, value] : {std::pair{"signal_peptides", &settings.signal_peptides},
                                      std::pair{"probabilities", &settings.probabilities}}) {
        if (!read_switch(field(fields, name), *value)) {
            reading.error = std::string(name) + " must be 1 or 0";
            return reading;
        }
    }
    // This test needs the final method, as a learned one can search signal peptides without the
    // signal-peptide file.
    if (settings.signal_peptides && !settings.is_learned() && !offered.signal_available)
        reading.error = "signal peptides cannot be searched: the server has no signal-peptide file";
    return reading;
}

}  // namespace quilon::serve
