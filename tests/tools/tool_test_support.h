// Running quilon-scan and quilon-plot in-process: standard input from a string,
// standard output and error collected from files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "plot/plot_run.h"
#include "scan/scan_run.h"
#include "support/run_binary.h"

namespace quilon::tools::test {

// The path is joined by plain concatenation, so `relative` carries no leading slash and is taken
// from the QUILON_FIXTURES directory.
inline std::string fixture_path(const std::string& relative) { return std::string(QUILON_FIXTURES) + "/" + relative; }
inline std::string matrix_fixture() { return fixture_path("matrix/fixture.tab"); }
inline std::string proteins_fasta() { return fixture_path("scan/proteins.fasta"); }

struct tool_output {
    // Stays -1 until the tool has returned its own status.
    int status = -1;
    std::string out;
    std::string err;
};

// Gives the tool real descriptors rather than string streams. The input is written in full before
// it is opened for reading, so the tool meets the end of the file right after the last byte of
// `input`; an empty `input` is an immediate end.
inline tool_output run_tool(tool_main main_function, std::string_view program, const std::vector<std::string>& args,
                            const std::string& input = "") {
    const quilon::test::temp_dir dir;
    const auto in_path = dir.path / "in";
    const auto out_path = dir.path / "out";
    const auto err_path = dir.path / "err";
    quilon::test::write_file(in_path, input);
    tool_streams streams;
    streams.in_fd = ::open(in_path.c_str(), O_RDONLY);
    streams.out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    streams.err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    tool_output result;
    result.status = main_function(args, program, streams);
    // The descriptors belong to this function, so main_function must leave them open. The files
    // are then read back by path.
    for (int fd : {streams.in_fd, streams.out_fd, streams.err_fd}) ::close(fd);
    result.out = quilon::test::read_file(out_path);
    result.err = quilon::test::read_file(err_path);
    return result;
}

// quilon-scan by the matrix method with the fixture matrix, in front of the given arguments.
inline tool_output run_scan(std::vector<std::string> args, const std::string& input = "") {
    // `args` is taken by value, so the insertion changes only this copy.
    args.insert(args.begin(), {"--method", "matrix", "--matrix", matrix_fixture()});
    return run_tool(scan_main, "quilon-scan", args, input);
}

// Proteins with hydrophobic stretches between polar loops, enough of them to fill several
// chunks of the scanner's input.
inline std::string synthetic_proteome(std::size_t count, unsigned seed = 20416) {
    // The engine's sequence is fixed by the standard and is reduced with % rather than a library
    // distribution, so one seed gives the same text on every platform.
    std::mt19937 random(seed);
    const std::string polar = "DEKRNQSTGPHY";
    const std::string apolar = "LIVFAMWGC";
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        text += ">syn" + std::to_string(k) + " synthetic protein " + std::to_string(k) + "\n";
        // One to eight segments, each a loop of 5 to 44 residues and a stretch of 12 to 25, so a
        // protein has 17 to 552 residues.
        const std::size_t segments = 1 + random() % 8;
        std::string residues;
        for (std::size_t s = 0; s < segments; ++s) {
            for (std::size_t r = 0, loop = 5 + random() % 40; r < loop; ++r) residues += polar[random() % polar.size()];
            for (std::size_t r = 0, stretch = 12 + random() % 14; r < stretch; ++r)
                residues += apolar[random() % apolar.size()];
        }
        // substr stops at the end of the string, so 130 residues give lines of 60, 60 and 10.
        for (std::size_t at = 0; at < residues.size(); at += 60) text += residues.substr(at, 60) + "\n";
    }
    return text;
}

// A final newline adds no empty line, but empty lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// n separators give n + 1 fields, empty ones included, so an empty line gives one empty field.
inline std::vector<std::string> split_fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

}  // namespace quilon::tools::test
