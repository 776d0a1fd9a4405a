// Reading the model file: a magic line, '#' comment lines, the architecture lines, the
// decoder lines, then every tensor as "tensor NAME COUNT" and COUNT numbers, then "end".
// An ensemble's file has "members K" and the decoder lines after the magic line, then K
// networks, each introduced by "member N" and laid out as a single one (without decoder
// lines), ending in "end".
//
// Memory stays within a small multiple of the numbers the file holds, whatever its lines:
// only the first comments are kept, a decoder key is checked as its line is read (so
// there are at most as many decoder lines as keys), a line is split into no more words
// than any line may hold, and a message quotes a short prefix of the file's text.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "learned/learned_model.h"
#include "quilon.h"
#include "text/bounded_file.h"
#include "text/text_excerpt.h"

namespace quilon {
namespace {

struct line_reader {
    std::string_view text;
    std::size_t line_number = 0;
    std::size_t comment_bytes = 0;  // of the comments kept so far

    // The next line that is neither blank nor a comment; comments go to `comments`, as many
    // as the bounds keep.
    std::optional<std::string_view> next(std::vector<std::string>* comments) {
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            ++line_number;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.starts_with('#')) {
                if (comments != nullptr) keep_comment(*comments, line.substr(1));
                continue;
            }
            if (line.find_first_not_of(" \t") != std::string_view::npos) return line;
        }
        return std::nullopt;
    }

    // The first most_kept_comment_lines comments, cut where their text reaches
    // most_kept_comment_bytes in all; the others are dropped unread.
    void keep_comment(std::vector<std::string>& comments, std::string_view comment) {
        if (comments.size() >= most_kept_comment_lines || comment_bytes >= most_kept_comment_bytes) return;
        const std::string_view kept = comment.substr(0, most_kept_comment_bytes - comment_bytes);
        comments.emplace_back(kept);
        comment_bytes += kept.size();
    }
};

// No line of the file has more words than this (the classes line has 6); a line's further
// words are left unsplit, so that a long line costs no vector of its words.
constexpr std::size_t most_words_split = 8;

// The line's words, at most most_words_split of them: a longer line has that many.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t p = 0;
    while (words.size() < most_words_split) {
        p = line.find_first_not_of(" \t", p);
        if (p == std::string_view::npos) return words;
        const std::size_t end = std::min(line.find_first_of(" \t", p), line.size());
        words.push_back(line.substr(p, end - p));
        p = end;
    }
    return words;
}

// The line's words one after another, for the lines of numbers, which may be long.
struct word_cursor {
    std::string_view rest;

    std::optional<std::string_view> next() {
        const std::size_t p = rest.find_first_not_of(" \t");
        if (p == std::string_view::npos) return std::nullopt;
        const std::size_t end = std::min(rest.find_first_of(" \t", p), rest.size());
        const std::string_view word = rest.substr(p, end - p);
        rest.remove_prefix(end);
        return word;
    }
};

std::optional<std::int32_t> whole_number(std::string_view word, std::int32_t least, std::int32_t most) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The end check rejects trailing characters, as in "12x", and ec catches both a missing number
    // and one too large for 32 bits.
    if (ec != std::errc() || end != word.data() + word.size() || value < least || value > most) return std::nullopt;
    return value;
}

std::optional<float> finite_number(std::string_view word) {
    float value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars accepts "inf" and "nan" as floats, so finiteness needs its own test.
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool is_alphabet(std::string_view letters) {
    if (letters.empty() || letters.size() > 26) return false;
    std::set<char> seen;
    for (char c : letters)
        if (!std::isupper(static_cast<unsigned char>(c)) || !seen.insert(c).second) return false;
    return true;
}

struct decoder_line {
    std::string_view key;  // a known one
    std::size_t line_number = 0;
};

struct parse_state {
    line_reader lines;
    learned_model_file file;
    std::string member;  // "member N: " while a member of an ensemble is read
    std::string error;
    std::vector<decoder_line> decoder_lines;  // at most one per key

    bool fail(std::string_view what) { return fail_at(lines.line_number, what); }
    bool fail_at(std::size_t line_number, std::string_view what) {
        if (error.empty()) error = "line " + std::to_string(line_number) + ": " + member + std::string(what);
        return false;
    }
};

// A decoder line is checked as it is read: a known key, given once, with a value of its
// kind. The settings as a whole are checked once the decoder lines are all read.
bool read_decoder_line(parse_state& s, const std::vector<std::string_view>& words) {
    if (words.size() != 3) return s.fail("a decoder line needs a name and a value");
    for (const decoder_line& earlier : s.decoder_lines)
        if (earlier.key == words[1])
            return s.fail("decoder " + std::string(words[1]) + " given twice, on lines " +
                          std::to_string(earlier.line_number) + " and " + std::to_string(s.lines.line_number));
    if (std::string problem = set_decoder_setting(s.file.decoder, words[1], words[2]); !problem.empty())
        return s.fail("decoder " + problem);
    s.decoder_lines.push_back({words[1], s.lines.line_number});
    s.file.decoder_section.emplace_back(std::string(words[1]), std::string(words[2]));
    return true;
}

// What is wrong with the settings the decoder lines give, told at the last line of those
// the problem names (the defaults alone have none, so it names one given in the file).
bool check_decoder_settings(parse_state& s) {
    const std::string problem = decoder_settings_problem(s.file.decoder);
    if (problem.empty()) return true;
    std::size_t line_number = 0;
    for (std::string_view word : words_of(problem))
        for (const decoder_line& given : s.decoder_lines)
            if (given.key == word) line_number = std::max(line_number, given.line_number);
    return s.fail_at(line_number, "decoder " + problem);
}

// A layer's width, 1 to most_learned_channels.
bool read_width(parse_state& s, std::string_view key, std::string_view word, std::int32_t& width) {
    const auto v = whole_number(word, 1, most_learned_channels);
    if (!v) return s.fail(std::string(key) + " must lie between 1 and " + std::to_string(most_learned_channels));
    width = *v;
    return true;
}

// A kernel, odd, 1 to widest_learned_kernel.
bool read_kernel(parse_state& s, std::string_view key, std::string_view word, std::int32_t& kernel) {
    const auto v = whole_number(word, 1, widest_learned_kernel);
    if (!v || *v % 2 == 0) return s.fail(std::string(key) + " must be odd, 1 to " + std::to_string(widest_learned_kernel));
    kernel = *v;
    return true;
}

// What the architecture lines have given so far.
struct architecture_keys {
    std::set<std::string_view> seen;
    std::int32_t block_count = -1;
    std::int32_t kernel = 0;  // conv_bigru: its block's kernel
};

// One architecture line of the network m. Each key once; the blocks count before the
// block lines. A member of an ensemble has no decoder lines: the file's come before it.
bool read_setting(parse_state& s, learned_model& m, const std::vector<std::string_view>& words,
                  architecture_keys& keys) {
    std::set<std::string_view>& seen = keys.seen;
    std::int32_t& block_count = keys.block_count;
    const std::string_view key = words[0];
    const bool in_member = !s.member.empty();
    if (key == "decoder") return in_member ? s.fail("decoder lines come before member 1") : read_decoder_line(s, words);
    if (key == "members") return s.fail("the members line comes first, right after the magic line");
    if (key == "member")
        return s.fail(in_member ? "the member ends before its tensors" : "a member line without a members line");
    if (key != "block" && !seen.insert(key).second) return s.fail(text_excerpt(key) + " given twice");
    if (key == "classes") {
        const std::vector<std::string_view> names = words_of(learned_class_names);
        return std::equal(words.begin() + 1, words.end(), names.begin(), names.end()) ||
               s.fail("classes other than " + std::string(learned_class_names));
    }
    if (words.size() != (key == "block" ? 4u : 2u)) return s.fail("wrong number of values for " + text_excerpt(key));
    if (key == "design") {
        if (words[1] == "conv_bigru") {
            m.design = learned_design::conv_bigru;
            return true;
        }
        return words[1] == "dilated_cnn" || s.fail("unknown design " + text_excerpt(words[1]));
    }
    if (key == "alphabet") {
        if (!is_alphabet(words[1])) return s.fail("the alphabet must be distinct upper-case letters");
        m.alphabet = std::string(words[1]);
        return true;
    }
    if (key == "terminus_decay") {
        const auto v = finite_number(words[1]);
        if (!v || *v <= 0) return s.fail("terminus_decay must be a positive number");
        m.terminus_decay = *v;
        return true;
    }
    if (key == "channels") return read_width(s, key, words[1], m.channels);
    if (key == "hidden") return read_width(s, key, words[1], m.hidden);
    if (key == "stem_kernel") return read_kernel(s, key, words[1], m.stem_kernel);
    if (key == "kernel") return read_kernel(s, key, words[1], keys.kernel);
    if (key == "blocks") {
        const auto v = whole_number(words[1], 0, most_learned_blocks);
        if (!v) return s.fail("blocks must lie between 0 and " + std::to_string(most_learned_blocks));
        block_count = *v;
        return true;
    }
    if (key == "block") {
        if (block_count < 0) return s.fail("a block line before the blocks count");
        if (std::ssize(m.blocks) >= block_count) return s.fail("more block lines than blocks");
        learned_block b;
        if (words[1] == "full") {
            b.kind = learned_block_kind::full;
        } else if (words[1] != "separable") {
            return s.fail("a block is separable or full");
        }
        const auto kernel = whole_number(words[2], 1, widest_learned_kernel);
        const auto dilation = whole_number(words[3], 1, widest_learned_dilation);
        if (!kernel || *kernel % 2 == 0) return s.fail("a block kernel must be odd, 1 to " + std::to_string(widest_learned_kernel));
        if (!dilation) return s.fail("a block dilation must lie between 1 and " + std::to_string(widest_learned_dilation));
        b.kernel = *kernel;
        b.dilation = *dilation;
        m.blocks.push_back(std::move(b));
        return true;
    }
    return s.fail("unknown key " + text_excerpt(key));
}

// The keys a design needs, and those of the other design that it must not have.
bool check_design_keys(parse_state& s, learned_model& m, const architecture_keys& keys) {
    const bool recurrent = m.design == learned_design::conv_bigru;
    const std::string design = recurrent ? "conv_bigru" : "dilated_cnn";
    // Block lines cannot come without the blocks count, so refusing the count refuses them.
    const std::vector<const char*> recurrent_keys{"hidden", "kernel"};
    const std::vector<const char*> convolutional_keys{"blocks"};
    std::vector<const char*> needed{"design", "alphabet", "classes", "terminus_decay", "channels", "stem_kernel"};
    const auto& own = recurrent ? recurrent_keys : convolutional_keys;
    needed.insert(needed.end(), own.begin(), own.end());
    for (const char* key : needed)
        if (!keys.seen.contains(key)) return s.fail(std::string("the architecture lacks ") + key);
    for (const char* key : recurrent ? convolutional_keys : recurrent_keys)
        if (keys.seen.contains(key)) return s.fail(std::string(key) + " is not a key of design " + design);
    if (!recurrent) return std::ssize(m.blocks) == keys.block_count || s.fail("fewer block lines than blocks");
    learned_block b;
    b.kernel = keys.kernel;
    m.blocks.push_back(std::move(b));
    return true;
}

bool read_architecture(parse_state& s, learned_model& m, std::string_view& first_tensor_line) {
    architecture_keys keys;
    while (true) {
        const auto line = s.lines.next(&s.file.comments);
        if (!line) return s.fail("the file ends before its tensors");
        const auto words = words_of(*line);
        if (words[0] == "tensor") {
            first_tensor_line = *line;
            break;
        }
        if (!read_setting(s, m, words, keys)) return false;
    }
    // A single network's decoder lines are among its architecture lines.
    if (s.member.empty() && !check_decoder_settings(s)) return false;
    return check_design_keys(s, m, keys);
}

// The pointer leads into the model itself, so the model must not be moved, nor its blocks vector
// resized, while slots are in use.
struct tensor_slot {
    std::string name;
    std::vector<float>* values;
    std::size_t count;
};

// A conv_bigru's block and GRU, after its stem.
void recurrent_slots(learned_model& m, std::vector<tensor_slot>& slots) {
    const auto c = static_cast<std::size_t>(m.channels);
    const auto h = static_cast<std::size_t>(m.hidden);
    learned_block& b = m.blocks[0];
    slots.push_back({"depthwise_weight", &b.dilated_weight, c * static_cast<std::size_t>(b.kernel)});
    slots.push_back({"depthwise_bias", &b.dilated_bias, c});
    slots.push_back({"pointwise_weight", &b.pointwise_weight, c * c});
    slots.push_back({"pointwise_bias", &b.pointwise_bias, c});
    for (auto [direction, gru] : {std::pair{"forward", &m.forward_gru}, std::pair{"backward", &m.backward_gru}}) {
        const std::string name = std::string("gru_") + direction + "_";
        slots.push_back({name + "input_weight", &gru->input_weight, 3 * h * c});
        slots.push_back({name + "hidden_weight", &gru->hidden_weight, 3 * h * h});
        slots.push_back({name + "input_bias", &gru->input_bias, 3 * h});
        slots.push_back({name + "hidden_bias", &gru->hidden_bias, 3 * h});
    }
}

std::vector<tensor_slot> tensor_slots(learned_model& m) {
    const auto c = static_cast<std::size_t>(m.channels);
    std::vector<tensor_slot> slots{
        {"stem_weight", &m.stem_weight, c * m.input_count() * static_cast<std::size_t>(m.stem_kernel)},
        {"stem_bias", &m.stem_bias, c}};
    if (m.design == learned_design::conv_bigru) recurrent_slots(m, slots);
    for (std::size_t k = 0; k < m.blocks.size() && m.design == learned_design::dilated_cnn; ++k) {
        learned_block& b = m.blocks[k];
        const std::string name = "block" + std::to_string(k + 1) + "_";
        const std::size_t taps = static_cast<std::size_t>(b.kernel);
        const bool separable = b.kind == learned_block_kind::separable;
        slots.push_back({name + "dilated_weight", &b.dilated_weight, separable ? c * taps : c * c * taps});
        slots.push_back({name + "dilated_bias", &b.dilated_bias, c});
        if (!separable) continue;
        slots.push_back({name + "pointwise_weight", &b.pointwise_weight, c * c});
        slots.push_back({name + "pointwise_bias", &b.pointwise_bias, c});
    }
    slots.push_back({"head_weight", &m.head_weight, learned_class_count * m.head_input_count()});
    slots.push_back({"head_bias", &m.head_bias, learned_class_count});
    return slots;
}

bool read_tensor(parse_state& s, const tensor_slot& slot, std::string_view header, std::string_view& after) {
    const auto words = words_of(header);
    if (words.size() != 3 || words[0] != "tensor") return s.fail("tensor " + slot.name + " expected");
    if (words[1] != slot.name) return s.fail("tensor " + slot.name + " expected, not " + text_excerpt(words[1]));
    std::size_t count = 0;
    const auto [end, ec] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), count);
    if (ec != std::errc() || end != words[2].data() + words[2].size() || count != slot.count)
        return s.fail("tensor " + slot.name + " must hold " + std::to_string(slot.count) + " numbers");
    slot.values->clear();
    while (true) {
        const auto line = s.lines.next(nullptr);
        if (!line) return s.fail("the file ends inside tensor " + slot.name);
        word_cursor numbers{*line};
        // A member line ends a tensor too, so that a member cut short is told as such.
        const std::string_view first = *word_cursor{*line}.next();
        if (first == "tensor" || first == "end" || first == "member") {
            if (slot.values->size() != slot.count) return s.fail("tensor " + slot.name + " holds too few numbers");
            after = *line;
            return true;
        }
        while (const auto word = numbers.next()) {
            if (slot.values->size() == slot.count) return s.fail("tensor " + slot.name + " holds too many numbers");
            const auto v = finite_number(*word);
            if (!v) return s.fail("not a finite number in tensor " + slot.name + ": " + text_excerpt(*word));
            slot.values->push_back(*v);
        }
    }
}

// values[a][b][c] (the file's order) as [c][b][a].
std::vector<float> reversed_axes(const std::vector<float>& values, std::size_t a, std::size_t b, std::size_t c) {
    // The size must equal a * b * c, which read_tensor has ensured. For a = 2, b = 1, c = 3 the
    // values 0 1 2 3 4 5 become 0 3 1 4 2 5: the element [0][0][2] moves from index 2 to (2 * 1 +
    // 0) * 2 + 0 = 4.
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < a; ++i)
        for (std::size_t j = 0; j < b; ++j)
            for (std::size_t k = 0; k < c; ++k) out[(k * b + j) * a + i] = values[(i * b + j) * c + k];
    return out;
}

// The file holds every weight with the output channel first, as the trainer does; the
// forward pass wants it last.
void to_compute_layout(learned_model& m) {
    const auto c = static_cast<std::size_t>(m.channels);
    m.stem_weight = reversed_axes(m.stem_weight, c, m.input_count(), static_cast<std::size_t>(m.stem_kernel));
    for (learned_block& b : m.blocks) {
        const auto taps = static_cast<std::size_t>(b.kernel);
        if (b.kind == learned_block_kind::full) {
            b.dilated_weight = reversed_axes(b.dilated_weight, c, c, taps);
            continue;
        }
        b.dilated_weight = reversed_axes(b.dilated_weight, c, 1, taps);
        b.pointwise_weight = reversed_axes(b.pointwise_weight, c, c, 1);
    }
    const auto gates = 3 * static_cast<std::size_t>(m.hidden);
    for (learned_gru_direction* gru : {&m.forward_gru, &m.backward_gru}) {
        if (gru->input_weight.empty()) continue;
        gru->input_weight = reversed_axes(gru->input_weight, gates, c, 1);
        gru->hidden_weight = reversed_axes(gru->hidden_weight, gates, static_cast<std::size_t>(m.hidden), 1);
    }
}

// A network's architecture lines, its tensors and its "end".
bool read_network(parse_state& s, learned_model& m) {
    std::string_view line;
    if (!read_architecture(s, m, line)) return false;
    for (const tensor_slot& slot : tensor_slots(m))
        if (!read_tensor(s, slot, line, line)) return false;
    return line == "end" || s.fail("end expected after the last tensor");
}

// After "members K": the decoder lines, then the K members in order, then nothing.
bool read_ensemble(parse_state& s, std::string_view members_line) {
    const auto words = words_of(members_line);
    const auto count = words.size() == 2 ? whole_number(words[1], 2, most_learned_members) : std::nullopt;
    if (!count) return s.fail("members must lie between 2 and " + std::to_string(most_learned_members));
    std::optional<std::string_view> line;
    while (true) {
        line = s.lines.next(&s.file.comments);
        if (!line) return s.fail("the file ends before member 1");
        const auto header = words_of(*line);
        if (header[0] == "member") break;
        if (header[0] != "decoder")
            return s.fail("only decoder lines come before member 1; the architecture is each member's");
        if (!read_decoder_line(s, header)) return false;
    }
    if (!check_decoder_settings(s)) return false;
    const std::string of = " of " + std::to_string(*count);
    for (std::int32_t k = 1; k <= *count; ++k) {
        const std::string name = "member " + std::to_string(k);
        if (!line) return s.fail("the file ends before " + name + of);
        const auto member = words_of(*line);
        if (member.size() != 2 || member[0] != "member" || member[1] != std::to_string(k))
            return s.fail(name + " expected");
        s.member = name + ": ";
        if (!read_network(s, s.file.members.emplace_back())) return false;
        s.member.clear();
        line = s.lines.next(&s.file.comments);
    }
    if (!line) return true;
    return s.fail(words_of(*line)[0] == "member" ? "more members than the members line's " + std::to_string(*count)
                                                 : std::string("text after the last member"));
}

bool read_file(parse_state& s) {
    const auto magic = s.lines.next(&s.file.comments);
    if (!magic || *magic != learned_model_magic) return s.fail("not a learned model file");
    line_reader ahead = s.lines;
    if (const auto first = ahead.next(nullptr); first && words_of(*first)[0] == "members") {
        return read_ensemble(s, *s.lines.next(&s.file.comments));
    }
    if (!read_network(s, s.file.members.emplace_back())) return false;
    return !s.lines.next(nullptr) || s.fail("text after the end");
}

}  // namespace

learned_model_read parse_learned_model(std::string_view text) {
    parse_state s{{text}, {}, {}, {}, {}};
    if (!read_file(s)) return {learned_model_file{}, s.error};
    for (std::size_t k = 0; k < s.file.members.size(); ++k) {
        learned_model& m = s.file.members[k];
        to_compute_layout(m);
        if (largest_activation_bound(m) >= most_learned_activation)
            return {learned_model_file{}, (s.file.members.size() > 1 ? "member " + std::to_string(k + 1) + ": " : std::string()) +
                                              "the weights are so large that the network's numbers could overflow"};
    }
    return {std::move(s.file), ""};
}

model_file_bytes learned_model_file_bytes(const std::string& path) {
    bounded_file_read file = read_bounded_file(path, most_learned_model_file_bytes);
    switch (file.status) {
        case bounded_read_status::unopened: return {{}, path + ": cannot be opened"};
        case bounded_read_status::unreadable: return {{}, path + ": cannot be read"};
        case bounded_read_status::too_large:
            return {{}, path + ": more than " + std::to_string(most_learned_model_file_bytes >> 20) + " MiB: not a model file"};
        case bounded_read_status::read: break;
    }
    return {std::move(file.text), {}};
}

learned_model_read read_learned_model_bytes(std::string_view text, const std::string& path) {
    learned_model_read read = parse_learned_model(text);
    if (!read.error.empty()) read.error = path + ": " + read.error;
    return read;
}

learned_model_read read_learned_model(const std::string& path) {
    model_file_bytes file = learned_model_file_bytes(path);
    if (!file.error.empty()) return {learned_model_file{}, std::move(file.error)};
    return read_learned_model_bytes(file.bytes, path);
}

}  // namespace quilon
