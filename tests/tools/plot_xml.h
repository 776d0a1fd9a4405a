// A small XML reader for the tests: checks that a document is well formed (one root,
// proper nesting, quoted and unique attributes, only the predefined and numeric
// character references) and gives its elements as a tree.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quilon::tools::test {

// Each child sits behind a unique_ptr, so its address stays the same while the children vector
// grows. The pointers that find_all hands out are valid as long as the document that owns the
// tree.
struct xml_element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<std::unique_ptr<xml_element>> children;
    // The pieces around child elements are joined into one string: "a", a child, then "c" gives
    // "ac", and the child's place is not kept.
    std::string text;  // character data directly inside, references resolved

    // Every element below this one (at any depth) with the given name, in document order.
    void find_all(std::string_view wanted, std::vector<const xml_element*>& found) const {
        // A match is added before its own descendants are searched, which gives document order.
        // The element the search starts from is not tested, so a call on the root does not find
        // the root itself.
        for (const auto& child : children) {
            if (child->name == wanted) found.push_back(child.get());
            child->find_all(wanted, found);
        }
    }
    // A missing attribute and one given as "" both return an empty string, so the caller cannot
    // tell them apart.
    std::string attribute(const std::string& key) const {
        const auto it = attributes.find(key);
        return it == attributes.end() ? std::string() : it->second;
    }
};

struct xml_document {
    // Set only when the whole text was accepted; null whenever error is not empty.
    std::unique_ptr<xml_element> root;
    std::string error;  // empty when the document is well formed
};

namespace xml_detail {

// A recursive-descent parser: each parsing method starts at pos, moves pos past what it accepts,
// and returns false once fail has recorded an error. The text is only viewed, so it must outlive
// the reader.
struct reader {
    std::string_view text;
    std::size_t pos = 0;
    std::string error;

    bool fail(const std::string& what) {
        // The first error is kept, so a later failure met on the way out cannot hide the cause.
        if (error.empty()) error = what + " at byte " + std::to_string(pos);
        return false;
    }
    bool at_end() const { return pos >= text.size(); }
    // Near the end substr gives a shorter view and the comparison is false. It would throw if pos
    // were past text.size(), so no step may move pos beyond the end.
    bool looking_at(std::string_view s) const { return text.substr(pos, s.size()) == s; }
    void skip_space() {
        while (!at_end() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) ++pos;
    }
    static bool name_start(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
               static_cast<unsigned char>(c) >= 0x80;
    }
    static bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    bool name(std::string& out) {
        if (at_end() || !name_start(text[pos])) return fail("name expected");
        const std::size_t start = pos;
        while (!at_end() && name_char(text[pos])) ++pos;
        out = text.substr(start, pos - start);
        return true;
    }

    // Resolves one reference starting at '&'.
    bool reference(std::string& out) {
        // The search runs to the end of the text held by this reader, so in "a & b; c" the
        // reference is " b", which is refused as an unknown entity.
        const std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos) return fail("unterminated reference");
        const std::string_view ref = text.substr(pos + 1, end - pos - 1);
        if (ref == "amp") out += '&';
        else if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string digits(ref.substr(hex ? 2 : 1));
            if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
                return fail("bad character reference");
            // The number is checked for its digits only and one '?' stands for the character:
            // &#65; and &#x41; both add '?'. Tests cannot compare the real character.
            out += '?';
        } else {
            return fail("unknown entity &" + std::string(ref) + ";");
        }
        pos = end + 1;
        return true;
    }

    // Copies up to stop, which is left unread, or up to the end of the text, which also returns
    // true; the caller has to check which of the two it was.
    bool character_data(std::string& out, char stop) {
        while (!at_end() && text[pos] != stop) {
            const char c = text[pos];
            if (c == '&') {
                if (!reference(out)) return false;
                continue;
            }
            // Reached only when stop is a quote; for text between tags stop is '<' itself and the
            // loop has already ended.
            if (c == '<') return fail("'<' inside an attribute value");
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return fail("control character");
            out += c;
            ++pos;
        }
        return true;
    }

    bool misc() {  // comments and processing instructions
        if (looking_at("<!--")) {
            // The search starts after the four opening characters, so their dashes cannot also
            // serve as the end: "<!-->" is still an open comment.
            const std::size_t end = text.find("-->", pos + 4);
            if (end == std::string_view::npos) return fail("unterminated comment");
            pos = end + 3;
            return true;
        }
        const std::size_t end = text.find("?>", pos + 2);
        if (end == std::string_view::npos) return fail("unterminated processing instruction");
        pos = end + 2;
        return true;
    }

    bool attributes(xml_element& element) {
        for (;;) {
            const std::size_t before = pos;
            skip_space();
            if (at_end()) return fail("unterminated start tag");
            // The end of the tag is left unread, because element needs it to tell an empty element
            // from one with content.
            if (text[pos] == '>' || text[pos] == '/') return true;
            // Catches a="1"b="2": after the first value no blank was skipped, so pos has not
            // moved.
            if (pos == before) return fail("blank expected before attribute");
            std::string key;
            if (!name(key)) return false;
            skip_space();
            if (at_end() || text[pos] != '=') return fail("'=' expected");
            ++pos;
            skip_space();
            if (at_end() || (text[pos] != '"' && text[pos] != '\'')) return fail("quoted value expected");
            const char quote = text[pos++];
            std::string value;
            if (!character_data(value, quote)) return false;
            if (at_end()) return fail("unterminated attribute value");
            ++pos;
            // emplace does not replace an existing key, so its false result reveals the duplicate.
            if (!element.attributes.emplace(key, value).second) return fail("attribute " + key + " given twice");
        }
    }

    // Expects pos at the '<' of a start tag and, on success, leaves it just after the element's
    // end. Each nesting level is one more recursive call.
    bool element(xml_element& out) {
        ++pos;  // '<'
        if (!name(out.name) || !attributes(out)) return false;
        if (looking_at("/>")) {
            pos += 2;
            return true;
        }
        ++pos;  // '>'
        for (;;) {
            if (at_end()) return fail("element " + out.name + " not closed");
            if (looking_at("</")) {
                pos += 2;
                std::string closing;
                if (!name(closing)) return false;
                skip_space();
                if (closing != out.name) return fail("</" + closing + "> closes <" + out.name + ">");
                if (at_end() || text[pos] != '>') return fail("'>' expected");
                ++pos;
                return true;
            }
            if (looking_at("<!--") || looking_at("<?")) {
                if (!misc()) return false;
                continue;
            }
            if (text[pos] == '<') {
                auto child = std::make_unique<xml_element>();
                if (!element(*child)) return false;
                out.children.push_back(std::move(child));
                continue;
            }
            if (text[pos] == '>') return fail("'>' in character data");
            std::string data;
            const std::size_t next = text.find('<', pos);
            // A reader of its own sees only the text up to the next '<', so a reference cannot
            // find its ';' beyond a tag. Its pos counts from the start of this piece.
            reader part{text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos), 0, {}};
            // The message carries two positions: the offset within the piece, then the byte where
            // the piece begins.
            if (!part.character_data(data, '<')) return fail(part.error);
            out.text += data;
            pos = next == std::string_view::npos ? text.size() : next;
        }
    }
};

}  // namespace xml_detail

// Comments and processing instructions may come before the root, but only comments after it. A
// DOCTYPE is refused, since '!' cannot start a name. The result holds copies, so the text may go
// away afterwards.
inline xml_document parse_xml(std::string_view text) {
    xml_document document;
    xml_detail::reader r{text, 0, {}};
    for (;;) {
        r.skip_space();
        if (r.looking_at("<?") || r.looking_at("<!--")) {
            if (!r.misc()) break;
            continue;
        }
        if (r.at_end() || r.text[r.pos] != '<') {
            r.fail("root element expected");
            break;
        }
        auto root = std::make_unique<xml_element>();
        if (!r.element(*root)) break;
        r.skip_space();
        while (!r.at_end() && r.looking_at("<!--") && r.misc()) r.skip_space();
        // If the loop above stopped at an unterminated comment, its error is already recorded and
        // stays.
        if (!r.at_end()) r.fail("content after the root element");
        else document.root = std::move(root);
        break;
    }
    document.error = r.error;
    return document;
}

}  // namespace quilon::tools::test
