// Running quilon-scan and quilon-plot in-process: standard input from a string,
// standard output and error collected from files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plot/plot_run.h"
#include "scan/scan_run.h"
#include "support/run_binary.h"

namespace quilon::tools::test {

inline std::string fixture_path(const std::string& relative) { return std::string(QUILON_FIXTURES) + "/" + relative; }
inline std::string matrix_fixture() { return fixture_path("matrix/fixture.tab"); }
inline std::string proteins_fasta() { return fixture_path("scan/proteins.fasta"); }

struct tool_output {
    int status = -1;
    std::string out;
    std::string err;
};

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
    for (int fd : {streams.in_fd, streams.out_fd, streams.err_fd}) ::close(fd);
    result.out = quilon::test::read_file(out_path);
    result.err = quilon::test::read_file(err_path);
    return result;
}

// quilon-scan with the fixture matrix in front of the given arguments.
inline tool_output run_scan(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--matrix", matrix_fixture()});
    return run_tool(scan_main, "quilon-scan", args, input);
}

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
