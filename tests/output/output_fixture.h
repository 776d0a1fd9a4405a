// Helpers for the output tests: hand-built helices, expected texts written line by line,
// and running a writer into a fresh file.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "prediction/helix.h"
#include "prediction/topology_model.h"
#include "text/text_file.h"
#include "support/run_binary.h"

namespace quilon::test {

inline helix make_helix(std::int32_t from, std::int32_t core_start, std::int32_t center,
                        std::int32_t core_end, std::int32_t to, std::int32_t score, bool is_io) {
    helix h;
    h.center = center;
    h.from_pos = from;
    h.to_pos = to;
    h.core_end = core_end;
    h.core_start = core_start;
    h.score = score;
    h.is_io = is_io;
    return h;
}

// The prediction a report is handed for these candidates: both models and the verdict.
inline sequence_prediction prediction_of(const helix_candidates& candidates) {
    sequence_prediction prediction;
    prediction.candidates = candidates;
    prediction.inside = build_model(candidates, true);
    prediction.outside = build_model(candidates, false);
    prediction.verdict = choose_model(prediction.inside, prediction.outside);
    return prediction;
}

// Each line followed by its LF.
inline std::string lines(std::initializer_list<std::string_view> items) {
    std::string text;
    for (std::string_view item : items) {
        text += item;
        text += '\n';
    }
    return text;
}

// What `writer(file)` leaves in a file opened for writing, after the file is closed.
template <typename Writer>
std::string written_by(Writer&& writer) {
    temp_dir dir;
    console con;
    open_console(con);
    text_file file;
    open_write(con, file, (dir.path / "report").string());
    writer(file);
    close_file(file);
    return read_file(dir.path / "report");
}

}  // namespace quilon::test

namespace quilon::test {

// Two helices of each orientation: the first of each pair up, the second inside-to-outside
// one is insignificant and stands alone, the last outside-to-inside one lies far behind.
inline helix_candidates sample_candidates() {
    helix_candidates c;
    c.io_helices = {make_helix(5, 9, 22, 33, 40, 1234, true), make_helix(60, 62, 75, 84, 90, 321, true)};
    c.oi_helices = {make_helix(4, 8, 20, 30, 36, 1100, false),
                    make_helix(120, 125, 140, 150, 155, 650, false)};
    return c;
}

// Line k (1-based) of a text, without its LF; empty when there is no such line.
inline std::string line_of(const std::string& text, std::size_t k) {
    std::size_t start = 0;
    for (std::size_t n = 1; n < k; ++n) {
        start = text.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    const std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace quilon::test
