// A second, plain reading of a sequence file's first entry, written straight from the rules
// of recognition and of the ten layout readers over the file's lines held in memory. The
// sequence target compares the program's read with it on every input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sequence/sequence_file.h"

namespace quilon::fuzz::reference {

// Cuts the content into lines and lets a reader walk over them with a single position. The reader
// first searches for a GCG heading, then goes back to the first line and picks the layout from the
// first non-blank one. Each layout sets its code and title, skips its own heading lines and
// collects the residues up to its ending line or the end of the file. The line last taken stays in
// the reader's current line, so each step depends on where the one before it stopped.
struct lines_in_memory {
    std::vector<std::string> lines;
    std::size_t next = 0;
    bool at_end() const { return next == lines.size(); }
    // Taking past the end gives an empty line and leaves the position alone, so callers may take a
    // line without testing first.
    std::string take() { return at_end() ? std::string() : lines[next++]; }
};

// The lines of the content, each cut at the line capacity; a last line without LF counts.
inline lines_in_memory split_lines(std::string_view content) {
    lines_in_memory file;
    while (!content.empty()) {
        const std::size_t lf = content.find('\n');
        const std::string_view line = content.substr(0, lf);
        // The part of a line beyond the capacity is dropped, not carried into the next line.
        file.lines.emplace_back(line.substr(0, seq_line_capacity));
        // "A\n" gives one line and "A\n\n" two, the second empty; empty content gives none.
        content.remove_prefix(lf == std::string_view::npos ? content.size() : lf + 1);
    }
    return file;
}

inline bool begins(std::string_view line, std::string_view text) { return line.substr(0, text.size()) == text; }
inline bool holds(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }
inline std::string after(std::string_view line, std::size_t k) {
    // substr throws when the start lies past the end, so a line too short for the title column
    // gives an empty title.
    return line.size() <= k ? std::string() : std::string(line.substr(k, 255));
}

struct reader {
    lines_in_memory file;
    sequence_read read;
    std::string current;

    void append(std::string_view line) {
        for (const char c : line) {
            const bool residue = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '?' ||
                                 c == '*' || c == '.' || c == '-';
            // Blanks, digits and other bytes are skipped without counting, so they never make a
            // sequence too long.
            if (!residue) continue;
            // The status changes only at the first residue that finds the buffer full; exactly
            // max_seq_len residues are not too long.
            if (read.residues.size() < static_cast<std::size_t>(max_seq_len)) read.residues += c;
            else read.status = read_too_long;
        }
    }

    // Returns the part of an ending line that is kept, or nothing when the entry goes on.
    enum class layout { ig, strider, genbank, nbrf, fasta, embl, parenthesis, grouped };
    bool ends(layout l, const std::string& line, std::string& kept) const {
        kept.clear();
        switch (l) {
            case layout::ig:
                kept = line;
                // The whole line is kept: "ACDE1" ends the entry and adds ACDE, as append drops
                // the digit.
                return holds(line, "1") || holds(line, "2");
            case layout::strider: return holds(line, "//");
            case layout::genbank: return holds(line, "//") || begins(line, "LOCUS");
            case layout::nbrf:
                if (holds(line, "*")) {
                    // The star is itself a residue character to append, so the line is cut before
                    // it: "AC*DE" adds only AC. This test comes before the one for ">", so a line
                    // holding both still gives up its part before the star.
                    kept = line.substr(0, line.find('*'));
                    return true;
                }
                return begins(line, ">");
            case layout::fasta: return begins(line, ">");
            case layout::embl: return begins(line, "ID   ");
            case layout::parenthesis: return begins(line, "(");
            // An empty line does not begin with a blank either, so it ends the entry.
            case layout::grouped: return !begins(line, " ");
        }
        return false;
    }

    void body(bool take_first, layout l) {
        ++read.entries_seen;
        read.residues.clear();
        // With take_first the current line already holds residues. It is added without the ending
        // test, which only lines taken later go through.
        if (take_first) append(current);
        std::string kept;
        while (!file.at_end()) {
            current = file.take();
            if (ends(l, current, kept)) {
                append(kept);
                return;
            }
            append(current);
        }
    }

    // The stopping line is consumed and stays in current, so the body starts behind it. If no line
    // matches, the file is used up and the body begins an entry without residues.
    template <typename Stop>
    void take_until(Stop stop) {
        while (!file.at_end()) {
            current = file.take();
            if (stop(current)) return;
        }
    }

    void first_entry() {
        // The GCG heading may stand below free text, so this search comes before the choice by
        // first line. A ";" line among the first four ends the search.
        for (int counter = 1;; ++counter) {
            current = file.take();
            if (counter <= 4 && begins(current, ";")) break;
            if (holds(current, "..") && holds(current, "Check:")) {
                read.format_code = layout_gcg;
                ++read.entries_seen;
                read.entry_title = current.substr(0, 255);
                while (!file.at_end()) append(file.take());
                return;
            }
            if (file.at_end() || counter > 800) break;
        }
        // The search has consumed lines that the other layouts need, so recognition starts again
        // at the top.
        file.next = 0;
        bool found = false;
        while (!found && !file.at_end()) {
            current = file.take();
            found = current.find_first_not_of(' ') != std::string::npos;
        }
        if (!found) {
            read.status = read_no_data;
            return;
        }
        // Strider files also begin with ";", so they must be told apart before the IG case.
        if (begins(current, ";") && holds(current, "Strider")) {
            read.format_code = layout_strider;
            current = file.take();
            read.entry_title = after(current, 1);
            do current = file.take();
            while (!file.at_end() && begins(current, ";"));
            // The loop stopped on the first line without ";", which already holds residues, so the
            // body must take it.
            return body(true, layout::strider);
        }
        if (begins(current, ";")) {
            read.format_code = layout_ig;
            do current = file.take();
            while (!file.at_end() && (current.empty() || begins(current, ";")));
            // A file that ends here, even on the title line itself, keeps the IG code but has no
            // title and no entry begun.
            if (file.at_end()) return;
            read.entry_title = current.substr(0, 255);
            return body(false, layout::ig);
        }
        if (begins(current, "LOCUS")) {
            read.format_code = layout_genbank;
            read.entry_title = after(current, 12);
            take_until([](const std::string& line) { return begins(line, "ORIGIN"); });
            return body(false, layout::genbank);
        }
        // Must come before the FASTA case, which would match the same line by its ">".
        if (begins(current, ">DL;")) {
            read.format_code = layout_nbrf;
            read.entry_title = after(current, 4);
            // The line after the heading is taken and dropped; it adds neither title nor residues.
            current = file.take();
            return body(false, layout::nbrf);
        }
        if (begins(current, ">")) {
            read.format_code = layout_fasta;
            read.entry_title = after(current, 1);
            return body(false, layout::fasta);
        }
        if (begins(current, "ID   ")) {
            read.format_code = layout_embl;
            read.entry_title = after(current, 5);
            take_until([](const std::string& line) { return begins(line, "SQ   "); });
            return body(false, layout::embl);
        }
        if (begins(current, "(")) {
            read.format_code = layout_parenthesis;
            current = file.take();
            read.entry_title = after(current, 6);
            return body(false, layout::parenthesis);
        }
        // Kept whole, because the next take overwrites current and the plain layout needs the full
        // line as residues, not just its first 255 characters.
        const std::string title = current;
        read.entry_title = title.substr(0, 255);
        current = file.take();
        // Grouped lines have a blank at offsets 0, 4, 8 and so on, and nowhere else: " ACD EFG"
        // passes, " AC DEF" fails at offset 3. The last character is not looked at unless it is
        // the only one.
        bool grouped = !current.empty();
        for (std::size_t p = 1; grouped && (p == 1 || p < current.size()); ++p)
            grouped = (current[p - 1] == ' ') == ((p - 1) % 4 == 0);
        if (grouped) {
            read.format_code = layout_grouped;
            return body(true, layout::grouped);
        }
        read.format_code = layout_plain;
        ++read.entries_seen;
        append(title);
        // The mark gives way to the title: after 245 title characters only 10 of its 16 fit, after
        // 255 none.
        read.entry_title = (read.entry_title + "  [Unknown form]").substr(0, 255);
        for (;;) {
            // Appending before the end test makes sure the last line is counted.
            append(current);
            if (file.at_end()) return;
            current = file.take();
        }
    }
};

// The text the readers see: a UTF-8 byte-order mark at the start is no part of it.
inline std::string_view without_byte_order_mark(std::string_view content) {
    return content.starts_with("\xEF\xBB\xBF") ? content.substr(3) : content;
}

// Text that begins with the UTF-16 byte-order mark stops the run instead of being read.
inline bool is_utf16_text(std::string_view content) {
    return !content.starts_with("\xEF\xBB\xBF") && (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF"));
}

inline sequence_read read_first_entry(std::string_view content) {
    reader r{split_lines(without_byte_order_mark(content)), {}, {}};
    r.first_entry();
    return r.read;
}

}  // namespace quilon::fuzz::reference
