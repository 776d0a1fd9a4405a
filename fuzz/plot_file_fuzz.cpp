// quilon-plot on a plot file: the input is the file. Its reading equals a plain reading of
// the layout; the tool then draws it (predicting the sequence again with the default matrix
// for the bands) with status 0 and a whole SVG document, or refuses it with status 1 and
// the reading's error.
#include <fcntl.h>
#include <unistd.h>

#include "harness.h"
#include "plot/plot_run.h"
#include "plot_file_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quilon;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fuzz::in_process_stage stage;
    tools::plot_file_data read;
    std::string error;
    const bool parsed = tools::parse_plot_file(text, read, error);
    const fuzz::reference::plot_reading expected = fuzz::reference::read_plot_file(text);
    fuzz::require(parsed == expected.ok, "accepted or refused unlike the plain reading");
    fuzz::require(parsed || error == expected.error, "the error differs from the plain reading");
    const tools::plot_file_data& e = expected.data;
    fuzz::require(!parsed || (read.name == e.name && read.min_len == e.min_len && read.max_len == e.max_len &&
                              read.residues == e.residues && read.io_score == e.io_score && read.oi_score == e.oi_score),
                  "the values differ from the plain reading");

    fuzz::write_work_file("run.plot", text);
    const std::string out = fuzz::work_path("run.svg");
    const std::string err = fuzz::work_path("run.err");
    tools::tool_streams streams;
    streams.in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    streams.out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    streams.err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int status =
        tools::plot_main({"--matrix", QUILON_FUZZ_MATRIX, fuzz::work_path("run.plot")}, "quilon-plot", streams);
    for (const int fd : {streams.in_fd, streams.out_fd, streams.err_fd}) ::close(fd);
    const std::string svg = fuzz::read_work_file("run.svg");
    if (!parsed) {
        fuzz::require(status == 1 && svg.empty(), "a refused plot file drawn");
        fuzz::require(fuzz::read_work_file("run.err").find(expected.error) != std::string::npos,
                      "the refusal does not name the line");
        return 0;
    }
    fuzz::require(status == 0, "a plot file read, yet not drawn");
    fuzz::require(svg.starts_with("<?xml") && svg.ends_with("</svg>\n"), "the picture is no whole SVG document");
    fuzz::require(svg.size() < 4096 + 60 * 2 * 1780 + 200 * 75 + 12 * read.name.size(),
                  "the picture grows beyond two points per pixel");
    return 0;
}
