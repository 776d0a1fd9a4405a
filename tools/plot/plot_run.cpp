/*
 * Turns a plot file into an SVG picture and, where it can, adds the helices by running the
 * prediction again. plot_main settles the options, locates the matrix file and refuses an output
 * that is also an input, all before it reads the plot file; then it reads, parses, recomputes and
 * writes. The plot file holds scores but no helices, so helices are drawn only if the recomputed
 * scores equal the stored ones. Otherwise a notice goes to standard error and the scores are drawn
 * alone.
 */
#include "plot/plot_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "plot/plot_file.h"
#include "common/command_line.h"
#include "common/model_files.h"
#include "common/same_file.h"
#include "common/score_plot.h"

namespace quilon::tools {
namespace {

enum option_id : int { matrix, output, title, help, version };

// The last field is the id that parse_plot_options switches on. A new option needs an enumerator,
// a row here, a larger array size and a case in that switch.
constexpr std::array<option_definition, 5> option_table{{
    {"matrix", 'm', option_value::required, matrix},
    {"output", 'o', option_value::required, output},
    {"title", '\0', option_value::required, title},
    {"help", 'h', option_value::none, help},
    {"version", 'V', option_value::none, version},
}};

struct plot_options {
    bool matrix_given = false;
    std::string matrix_file;
    std::string output_file;
    // Set even for an empty --title, which then gives a picture with an empty title instead of the
    // name in the plot file.
    bool title_given = false;
    std::string title;
    bool help = false;
    bool version = false;
    std::string input = "-";
};

std::string parse_plot_options(const std::vector<std::string>& args, plot_options& options) {
    const split_command_line line = split_arguments(args, option_table);
    if (!line.error.empty()) return line.error;
    // Each value overwrites the field it belongs to, so of a repeated option the last one in the
    // list counts.
    for (const given_option& given : line.options) {
        switch (given.definition->id) {
            case matrix: options.matrix_given = true; options.matrix_file = given.value; break;
            case output: options.output_file = given.value; break;
            case title: options.title_given = true; options.title = given.value; break;
            case help: options.help = true; break;
            case version: options.version = true; break;
            default: break;
        }
    }
    if (line.operands.size() > 1) return "one plot file at a time";
    if (!line.operands.empty()) options.input = line.operands.front();
    return {};
}

// The program writes a plot file of at most 5,999 residues, some 200 KB; a file far larger
// is refused before it fills the memory.
constexpr std::size_t most_plot_file_bytes = std::size_t{16} << 20;

bool read_whole(const std::string& name, int in_fd, std::string& text, std::string& error) {
    const bool standard_input = name == "-";
    const int fd = standard_input ? in_fd : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    ssize_t got = 0;
    // An interrupted read is tried again. The loop ends at the end of the input, at an error or
    // with the first chunk that passes the limit, so a text that starts empty exceeds 16 MiB by at
    // most one buffer of 64 KiB.
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > most_plot_file_bytes) break;
    }
    // close may change errno, so the value left by read is saved first. in_fd belongs to the
    // caller and stays open.
    const int read_errno = errno;
    if (!standard_input) ::close(fd);
    if (got < 0) error = std::string("cannot be read: ") + std::strerror(read_errno);
    if (text.size() > most_plot_file_bytes) {
        error = "more than 16 MiB: not a plot file of the program, which writes at most 5,999 residues";
        return false;
    }
    // got is 0 only when the loop reached the end of the input; after a read error it is negative
    // and error is already set.
    return got == 0;
}

// Lengths the prediction can run with: every helix window then stays inside the sequence.
bool usable_lengths(const plot_file_data& data) {
    return data.min_len >= 0 && data.max_len >= 0 && data.min_len <= 100000 && data.max_len <= 100000;
}

// The picture of the file's scores, with the model's helices and topology when the matrix
// reproduces those scores; otherwise without them, with the reason in `notice`.
plot_data recomputed_plot(std::string title, const matrix_location& location, const plot_file_data& data, int err_fd,
                          std::string& notice) {
    // The picture to fall back on, ready before the first step that can fail. title is copied here
    // because the last return still moves from it.
    plot_data bare{title, data.io_score, data.oi_score, {}};
    // helix_half_widths is called only with lengths in range; for others the edge is 0.
    bare.window_edge = usable_lengths(data) ? helix_half_widths(data.min_len, data.max_len).half_min : 0;
    auto matrices = std::make_unique<matrix_set>();
    std::string error;
    if (!load_matrices(location.file_name, err_fd, *matrices, error)) {
        notice = error + "; the plot shows no helices";
        return bare;
    }
    // Comes before predict_sequence because the lengths are whatever the file says. A matrix that
    // cannot be loaded is reported first, even if the lengths are unusable too.
    if (!usable_lengths(data)) {
        notice = "helix lengths " + std::to_string(data.min_len) + " and " + std::to_string(data.max_len) +
                 " cannot be predicted with; the plot shows no helices";
        return bare;
    }
    const sequence_prediction prediction = predict_sequence(*matrices, data.residues, data.min_len, data.max_len);
    // The vectors are compared whole, element 0 included, which the parser sets to 0. A single
    // differing score drops the helices, since they would then belong to a different prediction
    // than the curves they are drawn with.
    if (prediction.scores.io_score != data.io_score || prediction.scores.oi_score != data.oi_score) {
        notice = "the scores of the plot file do not come from " + location.file_name + "; the plot shows no helices";
        return bare;
    }
    return prediction_plot(std::move(title), prediction, data.min_len, 0);
}

bool to_standard_output(const plot_options& options) { return options.output_file.empty() || options.output_file == "-"; }

// The picture may not be written over the plot file or the matrix, by any name or link.
std::string output_refusal(const plot_options& options, const matrix_location& location, const tool_streams& streams) {
    // For "-" the descriptor is handed over instead of a name. The matrix file counts as an input
    // as well, because recomputed_plot reads it.
    const file_use input = options.input == "-" ? standard_stream("standard input", streams.in_fd)
                                                : named_file("plot file " + options.input, options.input);
    const file_use output = to_standard_output(options)
                                ? standard_stream("standard output", streams.out_fd)
                                : named_file("output file " + options.output_file, options.output_file);
    return same_file_refusal({input, named_file("matrix file " + location.file_name, location.file_name)}, {output});
}

std::string plot_usage(std::string_view program) {
    const std::string name(program);
    return "Usage: " + name + " [OPTION]... [PLOTFILE]\n"
           "Draw the plot file of a quilon run (-out3=) as an SVG picture: both combined\n"
           "scores, the significance threshold and the helices of the preferred model.\n"
           "With no PLOTFILE, or when PLOTFILE is -, read standard input.\n"
           "\n"
           "  -m, --matrix FILE   matrix file to find the helices with (default: matrix.tab in\n"
           "                      the current directory, else $QUILONDIR/matrix.tab, else the\n"
           "                      installed one)\n"
           "  -o, --output FILE   write the SVG to FILE (default: standard output)\n"
           "      --title TEXT    title of the picture (default: the name in the plot file)\n"
           "  -h, --help          show this help and exit\n"
           "  -V, --version       show the version and exit\n";
}

}  // namespace

int plot_main(const std::vector<std::string>& args, std::string_view program, const tool_streams& streams) {
    const std::string prefix = std::string(program) + ": ";
    plot_options options;
    if (const std::string error = parse_plot_options(args, options); !error.empty()) {
        write_all(streams.err_fd, prefix + error + "\n" + try_help_line(program));
        return 2;
    }
    // Answered before the matrix file is looked for, so neither help nor version needs one. Help
    // wins when both are given.
    if (options.help) return write_all(streams.out_fd, plot_usage(program)) ? 0 : 1;
    if (options.version) return write_all(streams.out_fd, version_line(program)) ? 0 : 1;

    const matrix_location location = locate_matrix_file(options.matrix_given, options.matrix_file);
    if (!location.error.empty()) {
        write_all(streams.err_fd, prefix + location.error + "\n");
        return 2;
    }
    // Has to stay ahead of write_whole_output: once the picture is written over the plot file or
    // the matrix, the refusal comes too late.
    if (const std::string refusal = output_refusal(options, location, streams); !refusal.empty()) {
        write_all(streams.err_fd, prefix + refusal + "\n");
        return 2;
    }
    std::string text;
    std::string error;
    plot_file_data data;
    // The parse runs only after a complete read, and both report through the same error text.
    // write_whole_output has not been called yet, so a plot file that cannot be parsed does not
    // cost the user an earlier picture.
    if (!read_whole(options.input, streams.in_fd, text, error) || !parse_plot_file(text, data, error)) {
        write_all(streams.err_fd, prefix + options.input + ": " + error + "\n");
        return 1;
    }
    std::string notice;
    const plot_data picture =
        recomputed_plot(options.title_given ? options.title : data.name, location, data, streams.err_fd, notice);
    // A notice is not a failure: the picture is still written, and the status is then 0.
    if (!notice.empty()) write_all(streams.err_fd, prefix + notice + "\n");

    if (!write_whole_output(options.output_file, streams.out_fd, render_score_plot(picture), error)) {
        write_all(streams.err_fd, prefix + error + "\n");
        return 1;
    }
    return 0;
}

}  // namespace quilon::tools
