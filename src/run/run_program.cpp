// One run: settings, file names, the console dialogue, and every stage once in order.
#include "run/run_program.h"

#include <limits>
#include <utility>

#include "matrix/matrix_set.h"
#include "output/report.h"
#include "output/side_files.h"
#include "prediction/profile.h"
#include "prediction/sequence_prediction.h"
#include "run/command_line.h"
#include "text/console_answers.h"
#include "text/text_output.h"

namespace quilon {
namespace {

// Takes one run_state through the whole run: it scans the arguments, settles the input names,
// claims the outputs already named, loads sequence and matrices, computes profiles, and writes the
// auxiliary table, the plot file and the report. The interactive flag decides between console
// questions and fallbacks for names and lengths. The order carries the data: the auxiliary table
// is written before the profiles are moved into the prediction, and the helix lengths are settled
// before the prediction and the plot file use them. A load that returns an error draws a console
// message, and run_program goes on.
constexpr int max_reprompts = 3;
// Messages prepend this as std::string(1, bell), because adding a char to a string literal would
// move the pointer instead of joining text.
constexpr char bell = '\a';

constexpr std::string_view aux_table_prompt = "filename for auxiliary table output (<RETURN> if none) : ";
constexpr std::string_view plot_file_prompt = "filename for prediction graphics values (<RETURN> if none) : ";

void write_console_line(console& con, std::string_view text) {
    write_text(con.output, text);
    write_line_end(con.output);
}

void write_banner(console& con) {
    write_console_line(con, "Prediction of transmembrane helices by the matrix method");
    write_console_line(con, "different probabilities for inside-to-outside and outside-");
    write_console_line(con, "to-inside helices are calculated");
    write_line_end(con.output);
    write_line_end(con.output);
}

void choose_matrix_file(console& con, run_settings& settings) {
    settings.matrix_file_name = settings.matrix_file_given ? settings.matrix_file_arg : default_matrix_file;
    // The fallback also replaces a name given with -par= when that file does not exist: the
    // default file name is then taken in the directory from the environment variable.
    if (!file_exists(settings.matrix_file_name))
        settings.matrix_file_name = matrix_file_in(environment_value(matrix_dir_variable));
    if (!settings.interactive) return;
    // After three answers that name no existing file the loop ends and the last answer stands, so
    // load_matrix_set can receive a name without a file.
    for (int reprompts = 0; !file_exists(settings.matrix_file_name) && reprompts < max_reprompts; ++reprompts)
        settings.matrix_file_name =
            prompt_line(con, "matrix file:" + settings.matrix_file_name + " does not exist, enter valid name : ");
}

void choose_sequence_file(console& con, run_settings& settings) {
    settings.seq_file_name = settings.seq_file_given ? settings.seq_file_arg : default_seq_file;
    if (settings.interactive && !settings.seq_file_given)
        settings.seq_file_name = prompt_line(con, "Name of Sequence (in arbitrary format) : ");
    // An unattended run asks nothing: a missing file draws a message, and the name is kept for
    // load_sequence.
    if (!settings.interactive) {
        if (!file_exists(settings.seq_file_name)) write_console_line(con, "sequence file not found");
        return;
    }
    // A name from the command line is checked here too. Without one, up to four questions are
    // possible: the first and three repeats.
    for (int reprompts = 0; !file_exists(settings.seq_file_name) && reprompts < max_reprompts; ++reprompts)
        settings.seq_file_name = prompt_line(con, "sequence file does not exist, try again : ");
}

// Lengths typed at the console are kept as typed, except those that would lay the helix
// windows outside the sequence or overflow their arithmetic: those are asked again.
std::int32_t ask_length(console& con, std::string_view text, std::int32_t lowest, std::int32_t highest) {
    // Unlike the file name questions this has no limit on repeats, so a returned value lies within
    // lowest to highest, both included.
    for (;;) {
        const std::int32_t value = prompt_int(con, text);
        if (value >= lowest && value <= highest) return value;
    }
}

constexpr std::int32_t lowest_min_len = -1;
constexpr std::int32_t lowest_max_len = -2;
// This is 2147483646, so adding 1 to an accepted maximum still fits in std::int32_t.
constexpr std::int32_t highest_max_len = std::numeric_limits<std::int32_t>::max() - 1;

// Lengths from the command line skip ask_length, because scan_command_line leaves their flags set
// only for 11 to 40.
void settle_helix_lengths(console& con, run_settings& settings) {
    if (!settings.interactive) {
        settings.min_len = settings.min_len_given ? settings.min_len_arg : default_min_len;
        settings.max_len = settings.max_len_given ? settings.max_len_arg : default_max_len;
        return;
    }
    settings.min_len = settings.min_len_given
        ? settings.min_len_arg
        : ask_length(con, "minimal length of transmembrane sequence : ", lowest_min_len,
                     std::numeric_limits<std::int32_t>::max());
    settings.max_len = settings.max_len_given
        ? settings.max_len_arg
        : ask_length(con, "maximal length of transmembrane sequence : ", lowest_max_len, highest_max_len);
}

constexpr std::string_view aux_table_role = "auxiliary table file";
constexpr std::string_view plot_file_role = "plot file";
constexpr std::string_view report_role = "report file";

// Opens the named side file, lets the writer fill it and closes it; no name, no file.
template <typename Writer>
void write_side_file(console& con, files_in_use& files, std::string_view role, std::string_view name,
                     Writer&& writer) {
    if (name.empty()) return;
    // The claim must precede open_write: a name typed at the console has not been compared with
    // the inputs until now. A name already claimed in claim_named_files is compared again, against
    // the files as they are at this point.
    claim_output(files, role, name);
    text_file outfile;
    open_write(con, outfile, name);
    writer(outfile);
    close_file(outfile);
}

void write_whole_report(console& con, run_state& state, std::string_view residues) {
    const run_settings& settings = state.settings;
    // For a report named at the console this is the first claim; otherwise it repeats the early
    // one, now that the side files may have been written.
    claim_output(state.files, report_role, settings.report_file_name);
    const report_inputs inputs{settings.html_output, settings.seq_file_name, residues, state.sequence.length,
                               settings.min_len,     settings.max_len,       state.prediction};
    text_file predfile;
    open_write(con, predfile, settings.report_file_name);
    write_report(predfile, inputs);
    close_file(predfile);
}

// The files named before anything is read: the two inputs, and the outputs whose names
// the command line (or, for the report of an unattended run, the default) settles; an output
// named at the console is claimed when it is named.
void claim_named_files(files_in_use& files, const run_settings& settings) {
    // Both inputs are noted first because claim_output compares only with what files already
    // holds; an output claimed earlier would not be checked against them.
    note_input(files, "sequence file", settings.seq_file_name);
    note_input(files, "matrix file", settings.matrix_file_name);
    // An empty name, as from "-out2=" with nothing after it, means no file, so there is nothing to
    // claim.
    if (settings.aux_table_given && !settings.aux_table_name.empty())
        claim_output(files, aux_table_role, settings.aux_table_name);
    if (settings.plot_file_given && !settings.plot_file_name.empty())
        claim_output(files, plot_file_role, settings.plot_file_name);
    // An interactive run without -out= asks for the report name only near its end, so that name is
    // left to write_whole_report.
    if (settings.report_file_given || !settings.interactive)
        claim_output(files, report_role, settings.report_file_given ? settings.report_file_arg : default_report_file);
}

}  // namespace

std::string side_file_name(console& con, bool given, std::string_view given_name, bool interactive,
                           std::string_view prompt) {
    // The given flag wins even over an empty name: "-out2=" alone suppresses both the question and
    // the file, since write_side_file returns on an empty name.
    if (given) return std::string(given_name);
    if (!interactive) return {};
    return prompt_line(con, prompt);
}

// The name is settled while the arguments are evaluated, so any question comes before
// write_side_file starts. The lambda may capture by reference because it is called before that
// function returns.
void write_aux_side_file(console& con, files_in_use& files, const run_settings& settings, std::string_view residues,
                         const profile_set& profiles) {
    write_side_file(con, files, aux_table_role,
                    side_file_name(con, settings.aux_table_given, settings.aux_table_name, settings.interactive,
                                   aux_table_prompt),
                    [&](text_file& outfile) { write_aux_table(outfile, settings.seq_file_name, residues, profiles); });
}

// The writer is handed min_len and max_len, so settle_helix_lengths must have run before this.
void write_plot_side_file(console& con, files_in_use& files, const run_settings& settings, std::string_view residues,
                          const helix_scores& scores) {
    write_side_file(con, files, plot_file_role,
                    side_file_name(con, settings.plot_file_given, settings.plot_file_name, settings.interactive,
                                   plot_file_prompt),
                    [&](text_file& outfile) {
                        write_plot_file(outfile, settings.seq_file_name, settings.min_len, settings.max_len, residues,
                                        scores);
                    });
}

std::string matrix_file_in(std::string_view directory) {
    return cut_text(std::string(directory) + "/" + default_matrix_file);
}

void run_program(console& con, int argc, const char* const* argv, run_state& state) {
    run_settings& settings = state.settings;
    // Has to come first, since the later steps read the interactive and given flags it sets.
    scan_command_line(joined_command_line(argc, argv), settings);
    if (settings.interactive) write_banner(con);
    choose_matrix_file(con, settings);
    choose_sequence_file(con, settings);
    // Claiming here stops a run with clashing names before the sequence and matrices are loaded.
    claim_named_files(state.files, settings);

    if (load_sequence(con, settings.seq_file_name, state.sequence) != 0)
        write_console_line(con, std::string(1, bell) + "error in the sequence");
    if (settings.interactive) write_console_line(con, "please wait a while ....");
    if (!load_matrix_set(con, settings.matrix_file_name, state.matrices))
        write_console_line(con, std::string(1, bell) + "error in the matrices");

    // This is a view into state.sequence, cut to the loaded length; the sequence must stay
    // unchanged until the report is written.
    const std::string_view residues =
        std::string_view(state.sequence.residues).substr(0, static_cast<std::size_t>(state.sequence.length));
    profile_set profiles = compute_profiles(state.matrices, residues);
    write_aux_side_file(con, state.files, settings, residues, profiles);

    settle_helix_lengths(con, settings);
    // The local profiles are given away here, so later steps must read state.prediction, as the
    // plot file does for its scores.
    state.prediction = predict_from_profiles(std::move(profiles), static_cast<std::int32_t>(residues.size()),
                                             settings.min_len, settings.max_len);
    write_plot_side_file(con, state.files, settings, residues, state.prediction.scores);

    settings.report_file_name = settings.report_file_given ? settings.report_file_arg : default_report_file;
    if (settings.interactive && !settings.report_file_given)
        settings.report_file_name = prompt_line(con, "file for predicion output :");
    write_whole_report(con, state, residues);
}

}  // namespace quilon
