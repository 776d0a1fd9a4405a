// Section 3: the two topology models, the preferred one first, with the verdict.
#include "output/topology_report.h"

#include "output/report_lines_internal.h"

namespace quilon {
namespace {

void write_text_intro(text_file& f) {
    write_line(f, "3.) Suggested models for transmembrane topology");
    write_line(f, "===============================================");
    write_line(f, "These suggestions are purely speculative and should be used with");
    write_line(f, "EXTREME CAUTION since they are based on the assumption that");
    write_line(f, "all transmembrane helices have been found.");
    write_line(f, "In most cases, the Correspondence Table shown above or the");
    write_line(f, "prediction plot that is also created should be used for the");
    write_line(f, "topology assignment of unknown proteins.");
    write_line_end(f);
}

// The PRE element opened here stays open across the verdict and both models, and
// write_topology_models closes it.
void write_html_intro(text_file& f) {
    write_line(f, "<H2> 3.) Suggested models for transmembrane topology</H2>");
    write_line(f, "These suggestions are purely speculative and should be used with");
    write_line(f, "<B>extreme caution</B> since they are based on the assumption that");
    write_line(f, "all transmembrane helices have been found.<BR>");
    write_line(f, "In most cases, the Correspondence Table shown above or the");
    write_line(f, "prediction plot that is also created should be used for the");
    write_line(f, "topology assignment of unknown proteins.<BR>");
    write_line(f, "<PRE>");
    write_line_end(f);
}

// The bracketed length takes 2 + 2 + 4 = 8 columns, the same as the word length with its blanks in
// the heading, so the score stays under its label. A helix from 10 to 30 shows (21).
void write_model_row(text_file& f, std::size_t number, const helix& h) {
    write_int(f, static_cast<std::int64_t>(number), 2);
    write_char(f, ' ');
    write_int(f, h.from_pos, 4);
    write_char(f, ' ');
    write_int(f, h.to_pos, 4);
    write_text(f, " (");
    write_int(f, helix_length(h), 2);
    write_text(f, ")   ");
    write_int(f, h.score, 5);
    write_char(f, ' ');
    write_text(f, h.is_io ? "i-o" : "o-i");
    write_line_end(f);
}

// The verdict line, then the preferred model, the alternative-model line and the other.
void write_verdict(text_file& f, const model_verdict& verdict, const topology_model& inside,
                   const topology_model& outside) {
    // Without a possible model this line replaces both tables, so neither model is written.
    if (verdict.preferred == preferred_model::none) {
        write_line(f, "!!! probably no transmembrane protein - no possible model found !!!");
        return;
    }
    // Any preference other than none and n_terminus_inside puts the outside model first.
    const bool inside_first = verdict.preferred == preferred_model::n_terminus_inside;
    // The strong flag changes just the wording; which model comes first depends on preferred
    // alone.
    write_text(f, verdict.strong ? "-----> STRONGLY prefered model: N-terminus "
                                 : "-----> slightly prefered model: N-terminus ");
    write_line(f, inside_first ? "inside" : "outside");
    write_model(f, inside_first ? inside : outside);
    write_line(f, "------> alternative model");
    // The same test with its branches swapped picks the model not yet written, so each appears
    // exactly once.
    write_model(f, inside_first ? outside : inside);
}

}  // namespace

// The total is printed as stored in the model and is not added up again from the rows. A model
// without helices still gets its count of 0 and the heading, followed by no rows.
void write_model(text_file& report, const topology_model& model) {
    write_int(report, static_cast<std::int64_t>(model.helices.size()), 2);
    write_text(report, " strong transmembrane helices, total score : ");
    write_int(report, model.total_score);
    write_line_end(report);
    write_text(report, "#", 2);
    write_char(report, ' ');
    write_text(report, "from", 4);
    write_char(report, ' ');
    write_text(report, "to", 4);
    write_text(report, " length ");
    write_text(report, "score", 5);
    write_line(report, " orientation");
    // k is both the number shown, counted from 1, and the position in the list, counted from 0,
    // hence k - 1.
    for (std::size_t k = 1; k <= model.helices.size(); ++k) write_model_row(report, k, model.helices[k - 1]);
    write_line_end(report);
}

void write_topology_models(text_file& report, const report_inputs& inputs) {
    if (inputs.html_output)
        write_html_intro(report);
    else
        write_text_intro(report);
    const model_verdict& verdict = inputs.prediction.verdict;
    write_line(report, "2 possible models considered, only significant TM-segments used");
    write_line_end(report);
    // This note depends on its own flag alone and comes before the verdict, whatever that verdict
    // is.
    if (verdict.counts_differ) {
        write_line(report, "*** the models differ in the number of TM-helices ! ***");
        write_line_end(report);
    }
    write_verdict(report, verdict, inputs.prediction.inside, inputs.prediction.outside);
    // Closes the element left open by write_html_intro. The text form needs nothing here, since
    // write_model already ends with a blank line.
    if (inputs.html_output) write_line(report, "</PRE><HR>");
}

}  // namespace quilon
