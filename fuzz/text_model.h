// The rules of text input (lines, characters, the end of the data and the one skip allowed
// after an unfinished last line) over data held in memory; a read that the rules stop throws
// `model_stop` with the fatal-stop code.
#pragma once

#include <string>
#include <string_view>

#include "text/fatal_stop.h"
#include "text/text_file.h"
#include "text/text_input.h"

namespace quilon::fuzz {

struct model_stop {
    int code;
};

struct text_model {
    std::string_view data;
    std::size_t pos = 0;
    bool end_met = false;
    bool final_skip_used = false;

    bool at_file_end() {
        if (pos < data.size()) return false;
        end_met = true;
        return true;
    }
    bool at_line_end() { return at_file_end() || data[pos] == '\n'; }
    char peek() const { return data[pos]; }
    char read_char() {
        if (at_file_end()) throw model_stop{error_read_past_end};
        const char c = data[pos++];
        return c == '\n' ? ' ' : c;
    }
    std::string read_line(std::size_t capacity = text_capacity) {
        if (end_met) throw model_stop{error_read_past_end};
        std::string line;
        while (line.size() < capacity) {
            if (at_file_end() || data[pos] == '\n') break;
            line += data[pos++];
        }
        return line;
    }
    void skip_line() {
        if (end_met) {
            const bool unfinished = data.empty() || data.back() != '\n';
            if (!unfinished || final_skip_used) throw model_stop{error_read_past_end};
            final_skip_used = true;
            return;
        }
        while (!at_file_end())
            if (data[pos++] == '\n') return;
    }
};

}  // namespace quilon::fuzz
