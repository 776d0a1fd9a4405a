// A second, plain reading of a learned model file that the reader accepted: per network its
// architecture lines and its tensors as the file lays them out (output channel first), and
// the file's decoder lines. Numbers are read with strtof, not with the reader's from_chars.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quilon::fuzz::reference {

struct plain_network {
    std::map<std::string, std::vector<std::string>> settings;  // key: the words after it
    std::vector<std::vector<std::string>> block_lines;          // the words after "block"
    std::vector<std::pair<std::string, std::vector<float>>> tensors;  // in file order
};

struct plain_file {
    std::string members_count;  // the word after "members"; empty for a single network
    std::vector<plain_network> networks;
    std::vector<std::pair<std::string, std::string>> decoder;
};

inline std::vector<std::string> plain_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

inline plain_file plain_reading(std::string_view text) {
    plain_file file;
    bool magic_seen = false;
    const auto network = [&file]() -> plain_network& {
        if (file.networks.empty()) file.networks.emplace_back();
        return file.networks.back();
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with('#')) continue;
        const std::vector<std::string> words = plain_words(line);
        if (words.empty()) continue;
        if (!magic_seen) {
            magic_seen = true;
            continue;
        }
        const std::string& key = words[0];
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        if (key == "members") {
            file.members_count = rest.empty() ? "" : rest[0];
        } else if (key == "member") {
            file.networks.emplace_back();
        } else if (key == "decoder") {
            file.decoder.emplace_back(rest.at(0), rest.at(1));
        } else if (key == "tensor") {
            network().tensors.emplace_back(rest.at(0), std::vector<float>{});
        } else if (key == "end") {
        } else if (!network().tensors.empty()) {
            for (const std::string& word : words) network().tensors.back().second.push_back(std::strtof(word.c_str(), nullptr));
        } else if (key == "block") {
            network().block_lines.push_back(rest);
        } else {
            network().settings[key] = rest;
        }
    }
    return file;
}

}  // namespace quilon::fuzz::reference
