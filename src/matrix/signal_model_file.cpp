// The signal-peptide model file: reading it into the model record, checked word by word
// against the limits of the record, and writing it back.
#include <charconv>
#include <sstream>
#include <string>
#include <utility>

#include "quilon.h"
#include "text/bounded_file.h"

namespace quilon {

namespace {

// ---- reading the file ----------------------------------------------------------------

struct word_reader {
    // Only a view: the text handed to the reader has to outlive it and every word taken from it.
    std::string_view text;
    std::size_t pos = 0;
    std::string error;

    // A comment runs up to its newline, which the next turn of the loop skips as a blank. A
    // comment without a newline ends with the text.
    void skip_blanks_and_comments() {
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '#') {
                const std::size_t end = text.find('\n', pos);
                pos = end == std::string_view::npos ? text.size() : end;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos;
            } else {
                return;
            }
        }
    }

    // After the skip the first character always belongs to a word, so an empty result means the
    // text is used up. A '#' ends a word even without a blank before it: "12#x" gives "12".
    std::string_view word() {
        skip_blanks_and_comments();
        const std::size_t start = pos;
        while (pos < text.size() && std::string_view(" \t\n\r#").find(text[pos]) == std::string_view::npos) ++pos;
        return text.substr(start, pos - start);
    }

    // Keeps the first message, the one nearest the cause, and returns false so that a check can
    // fail and report in one expression.
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    bool expect(std::string_view wanted) {
        const std::string_view got = word();
        return got == wanted || fail("expected '" + std::string(wanted) + "', found '" + std::string(got) + "'");
    }

    // The value is stored before the range is checked, so after a failure it may hold a number
    // outside low..high and must not be used.
    bool number(std::int32_t low, std::int32_t high, std::int32_t& value) {
        const std::string_view got = word();
        const auto [end, failure] = std::from_chars(got.data(), got.data() + got.size(), value);
        // Parsing stops at the first character that is no digit, so "12x" would pass as 12 without
        // the test that the whole word was used. A number too large for 32 bits ends up here as
        // well, through the failure code.
        if (got.empty() || failure != std::errc() || end != got.data() + got.size())
            return fail("expected a whole number, found '" + std::string(got) + "'");
        if (value < low || value > high)
            return fail("the value " + std::string(got) + " lies outside " + std::to_string(low) + ".." +
                        std::to_string(high));
        return true;
    }

    bool value(std::int32_t& out) { return number(-largest_signal_value, largest_signal_value, out); }

    // The file holds one score per letter; the extra slot behind them is not read but set to 0, so
    // an index of signal_letters scores nothing.
    bool row(letter_scores& scores) {
        for (std::size_t j = 0; j < signal_letters; ++j)
            if (!value(scores[j])) return false;
        scores[signal_letters] = 0;
        return true;
    }
};

// The shortest length is read first because it is the lower bound for the longest. This keeps the
// size computed below at 1 or more.
bool read_region(word_reader& in, std::string_view name, std::int32_t longest_signal, region_model& region) {
    std::int32_t longest = 0;
    if (!in.expect("region") || !in.expect(name) || !in.number(1, longest_signal, region.shortest) ||
        !in.number(region.shortest, longest_signal, longest) || !in.row(region.composition))
        return false;
    // One score for each length from shortest to longest, both counted: 3..7 takes 5 values.
    region.length_scores.assign(static_cast<std::size_t>(longest - region.shortest + 1), 0);
    for (std::int32_t& v : region.length_scores)
        if (!in.value(v)) return false;
    return true;
}

// The order of the checks is the order of words in the file, and the first failure stops the
// chain. Limits such as longest_signal are read before the values they bound. On failure the model
// stays partly filled; the caller discards it.
bool read_model(word_reader& in, signal_peptide_model& model) {
    std::int32_t version = 0;
    if (!in.expect("quilon_signal_peptide_model") || !in.number(1, 1, version) || !in.expect("alphabet") ||
        !in.expect(signal_alphabet) || !in.expect("threshold") || !in.value(model.threshold) ||
        !in.expect("longest_signal") || !in.number(1, most_signal_residues, model.longest_signal))
        return false;
    if (!read_region(in, "n", model.longest_signal, model.n_region) ||
        !read_region(in, "h", model.longest_signal, model.h_region) ||
        !read_region(in, "c", model.longest_signal, model.c_region))
        return false;
    if (!in.expect("cleavage") || !in.number(-widest_offset, widest_offset, model.cleavage_first) ||
        !in.number(model.cleavage_first, widest_offset, model.cleavage_last))
        return false;
    // The range 0..0 is accepted and has no rows, so no score line follows it.
    model.cleavage.assign(cleavage_rows(model.cleavage_first, model.cleavage_last), letter_scores{});
    for (letter_scores& row : model.cleavage)
        if (!in.row(row)) return false;
    // The last position may be one less than the first, which stands for an empty range: "1 0"
    // passes. The row of scores is still required then.
    if (!in.expect("mature") || !in.number(1, widest_offset, model.mature_first) ||
        !in.number(model.mature_first - 1, widest_offset, model.mature_last) || !in.row(model.mature))
        return false;
    std::int32_t count = 0;
    if (!in.expect("segments") || !in.number(1, most_signal_residues, model.segment_window) ||
        !in.value(model.segment_threshold) || !in.row(model.hydropathy) || !in.expect("downstream") ||
        !in.number(1, most_signal_residues, count))
        return false;
    // The count has been checked against its limit by now, so a wrong number in the file cannot
    // ask for a huge allocation.
    model.downstream.assign(static_cast<std::size_t>(count), 0);
    for (std::int32_t& v : model.downstream)
        if (!in.value(v)) return false;
    // The closing word makes a file that was cut short fail, even when the cut falls right behind
    // a complete number.
    if (!in.expect("anchor") || !in.value(model.anchor_start) || !in.value(model.anchor_weight) ||
        !in.value(model.anchor_limit) || !in.expect("end"))
        return false;
    in.skip_blanks_and_comments();
    return in.pos == in.text.size() || in.fail("text after 'end'");
}

// ---- writing the file ----------------------------------------------------------------

void write_values(std::ostringstream& out, const std::int32_t* values, std::size_t count) {
    // With a count of 0 only the line end is written, which the reader skips as a blank.
    for (std::size_t k = 0; k < count; ++k) out << (k == 0 ? "" : " ") << values[k];
    out << '\n';
}

// The reader takes longest - shortest + 1 length scores, so longest() has to agree with the size
// of length_scores for the text to be read back.
void write_region(std::ostringstream& out, std::string_view name, const region_model& region) {
    out << "region " << name << ' ' << region.shortest << ' ' << region.longest() << '\n';
    write_values(out, region.composition.data(), signal_letters);
    write_values(out, region.length_scores.data(), region.length_scores.size());
}

}  // namespace

// Offset 0 has no row of its own: -3..2 spans six offsets and gives 5 rows, while 1..4 gives 4. A
// reversed range gives none.
std::size_t cleavage_rows(std::int32_t first, std::int32_t last) {
    if (last < first) return 0;
    // Taken in 64 bits, since the difference of two 32-bit offsets can overflow.
    const std::int64_t span = std::int64_t{last} - first + 1;
    return static_cast<std::size_t>(first <= 0 && last >= 0 ? span - 1 : span);
}

// Every failing check leaves a message, so an empty error means a complete model; with an error
// the model is reset to its defaults.
signal_model_read parse_signal_peptide_model(std::string_view text) {
    signal_model_read result;
    word_reader in{text, 0, {}};
    if (!read_model(in, result.model)) {
        result.error = in.error;
        result.model = {};
    }
    return result;
}

model_file_bytes signal_peptide_file_bytes(const std::string& path) {
    // The shipped file has a few kilobytes; a larger file is refused unread.
    constexpr std::size_t most_signal_file_bytes = std::size_t{16} << 20;
    bounded_file_read file = read_bounded_file(path, most_signal_file_bytes);
    if (file.status == bounded_read_status::too_large) {
        return {{}, "the signal-peptide file '" + path + "' is not usable: more than " +
                        std::to_string(most_signal_file_bytes >> 20) + " MiB: not a signal-peptide file"};
    }
    if (file.status != bounded_read_status::read) return {{}, "cannot read the signal-peptide file '" + path + "'"};
    return {std::move(file.text), {}};
}

// The path serves only to name the file in the message; nothing is opened here.
signal_model_read read_signal_peptide_bytes(std::string_view bytes, const std::string& path) {
    signal_model_read result = parse_signal_peptide_model(bytes);
    if (!result.error.empty()) result.error = "the signal-peptide file '" + path + "' is not usable: " + result.error;
    return result;
}

signal_model_read read_signal_peptide_file(const std::string& path) {
    const model_file_bytes file = signal_peptide_file_bytes(path);
    // Passed on as it is, because this message already names the file.
    if (!file.error.empty()) return {{}, file.error};
    return read_signal_peptide_bytes(file.bytes, path);
}

// Writes the words in the order read_model expects, so a change to one needs the same change in
// the other. Each note must be a single line, since a comment ends at the first newline.
std::string signal_peptide_model_text(const signal_peptide_model& model, const std::vector<std::string>& notes) {
    std::ostringstream out;
    for (const std::string& note : notes) out << "# " << note << '\n';
    out << "quilon_signal_peptide_model 1\nalphabet " << signal_alphabet << "\nthreshold " << model.threshold
        << "\nlongest_signal " << model.longest_signal << '\n';
    write_region(out, "n", model.n_region);
    write_region(out, "h", model.h_region);
    write_region(out, "c", model.c_region);
    out << "cleavage " << model.cleavage_first << ' ' << model.cleavage_last << '\n';
    // The slot behind the letters is left out; reading sets it to 0 again.
    for (const letter_scores& row : model.cleavage) write_values(out, row.data(), signal_letters);
    out << "mature " << model.mature_first << ' ' << model.mature_last << '\n';
    write_values(out, model.mature.data(), signal_letters);
    out << "segments " << model.segment_window << ' ' << model.segment_threshold << '\n';
    write_values(out, model.hydropathy.data(), signal_letters);
    // The count goes first because the reader sizes its list from it; it refuses a count of 0.
    out << "downstream " << model.downstream.size() << '\n';
    write_values(out, model.downstream.data(), model.downstream.size());
    out << "anchor " << model.anchor_start << ' ' << model.anchor_weight << ' ' << model.anchor_limit << "\nend\n";
    return out.str();
}

}  // namespace quilon
