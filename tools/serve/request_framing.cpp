/*
 * Judges from a request's Content-Length and Transfer-Encoding fields whether the end of its body
 * can be told, and rewrites accepted fields into one plain spelling. check_framing picks the field
 * to judge, list_elements splits its values into trimmed elements, and one of two check functions
 * passes or refuses them. normalise_framing runs that check first, so it changes only what passes.
 * The elements are views into the header strings and hold only while those fields stay in the map.
 */
#include "request_framing.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace quilon::serve {
namespace {

constexpr int ok = 200;
constexpr int bad_request = 400;
constexpr int not_implemented = 501;

constexpr std::string_view content_length = "Content-Length";
constexpr std::string_view transfer_encoding = "Transfer-Encoding";

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The elements of every field of that name, in order, each trimmed; empty elements (as
// "a,,b" holds) count for nothing.
std::vector<std::string_view> list_elements(const httplib::Headers& headers, std::string_view name) {
    std::vector<std::string_view> elements;
    const auto [first, last] = headers.equal_range(std::string(name));
    for (auto field = first; field != last; ++field) {
        std::string_view rest = field->second;
        for (;;) {
            const std::size_t comma = rest.find(',');
            // Without a comma the count is npos and substr takes all that is left, so the last
            // element is handled before the loop ends.
            const std::string_view element = trimmed(rest.substr(0, comma));
            if (!element.empty()) elements.push_back(element);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return elements;
}

// The four-iterator std::equal compares lengths too, so "chunk" fails. Only the received side is
// lowered, so the constant must stay in lower case.
bool is_chunked(std::string_view coding) {
    constexpr std::string_view chunked = "chunked";
    return std::equal(coding.begin(), coding.end(), chunked.begin(), chunked.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number without its leading zeros, so that "007" and "7" compare equal however long.
std::string_view without_leading_zeros(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

framing_check check_transfer_encoding(const std::vector<std::string_view>& codings) {
    // The order settles the status: "gzip" stops here with 400, "chunked, chunked" at the next
    // test with 400, and "gzip, chunked" reaches the last with 501.
    if (codings.empty() || !is_chunked(codings.back()))
        return {bad_request, "the length of the request body cannot be told: its Transfer-Encoding does not end in chunked"};
    if (std::count_if(codings.begin(), codings.end(), is_chunked) > 1)
        return {bad_request, "the request body is chunked more than once"};
    if (codings.size() > 1)
        return {not_implemented, "the transfer coding '" + std::string(codings.front()) +
                                     "' is not supported; send the body as it is, with Content-Length or chunked"};
    return {};
}

// An empty list would pass both loops, so check_framing turns it away beforehand. The values are
// compared as text, so a number too long for an integer type cannot overflow here.
framing_check check_content_length(const std::vector<std::string_view>& lengths) {
    for (const std::string_view length : lengths)
        if (!all_digits(length))
            return {bad_request, "the Content-Length '" + std::string(length) + "' is not a number of bytes"};
    for (const std::string_view length : lengths)
        if (without_leading_zeros(length) != without_leading_zeros(lengths.front()))
            return {bad_request, "the request gives Content-Length values that differ (" + std::string(lengths.front()) +
                                     " and " + std::string(length) + ")"};
    return {};
}

}  // namespace

framing_check check_framing(const httplib::Headers& headers) {
    const bool has_length = headers.count(std::string(content_length)) > 0;
    if (headers.count(std::string(transfer_encoding)) > 0) {
        if (has_length) return {bad_request, "the request gives both Content-Length and Transfer-Encoding"};
        return check_transfer_encoding(list_elements(headers, transfer_encoding));
    }
    if (!has_length) return {};
    const std::vector<std::string_view> lengths = list_elements(headers, content_length);
    // A field with no value at all lists nothing.
    if (lengths.empty()) return {bad_request, "the Content-Length is empty"};
    return check_content_length(lengths);
}

void normalise_framing(httplib::Headers& headers) {
    // Refused fields stay untouched, so a later check_framing gives the same refusal.
    if (check_framing(headers).status != ok) return;
    const std::string length(content_length);
    const std::string encoding(transfer_encoding);
    if (headers.count(encoding) > 0) {
        headers.erase(encoding);
        headers.emplace(encoding, "chunked");
    } else if (headers.count(length) == 0) {
        headers.emplace(length, "0");
    } else {
        // Copied before the erase, since the element is a view into the field being removed. The
        // values agree by now, so the first stands for all: "007, 7" becomes "007".
        const std::string number(list_elements(headers, content_length).front());
        headers.erase(length);
        headers.emplace(length, number);
    }
}

}  // namespace quilon::serve
