/*
 * Builds the server's HTML pages as strings: the form, with an error message if there is one, and
 * the form followed by the results. form_page() and result_page() call the helpers in the order in
 * which their parts stand on the page, between append_head() and append_foot(). Most helpers
 * append to one growing string, so an element opened by one may be closed by another. Text that
 * came with the request is escaped with html_text() where it is joined to the markup, while the
 * short phrases made here may hold entities and go in as they are. No state is kept from one page
 * to the next.
 */
#include "page.h"

#include <array>
#include <cctype>

#include "common/text_escaping.h"
#include "common/score_plot.h"

namespace quilon::serve {
namespace {

constexpr std::string_view page_title = "Quilon: transmembrane helices";

std::string number(std::int64_t value) { return std::to_string(value); }

// 500000 as "500,000".
std::string grouped(std::size_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so that the positions still to come are not shifted by a comma already
    // inserted. 1234567 becomes "1234,567" at position 4 and "1,234,567" at position 1. Stopping
    // at 3 keeps 500000 from getting a comma in front.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// 10485760 as "10 MiB", 1500 as "1,500 bytes".
std::string size_text(std::size_t bytes) {
    // A larger unit is used only when it divides the size exactly, so nothing is rounded: 1572864
    // is one and a half MiB and comes out as "1536 KiB".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return number(static_cast<std::int64_t>(bytes >> 20)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return number(static_cast<std::int64_t>(bytes >> 10)) + " KiB";
    return number(static_cast<std::int64_t>(bytes)) + " bytes";
}

// Only a count of exactly 1 takes the singular, so nothing found reads "0 proteins".
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    return number(static_cast<std::int64_t>(count)) + " " + std::string(count == 1 ? one : many);
}

// Leaves body and main open for append_foot() to close, so the two belong together on a page.
void append_head(std::string& out) {
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += page_title;
    out += "</title>\n<link rel=\"stylesheet\" href=\"/quilon.css\">\n</head>\n<body>\n"
           "<header class=\"banner\">\n<h1><a href=\"/\">Quilon</a></h1>\n"
           "<p>Transmembrane helices and membrane topology of proteins, predicted on this computer.</p>\n"
           "</header>\n<main>\n";
}

// The limits named here come from the same options that the server enforces. The script is linked
// rather than written inline, because the content policy sent with every answer admits scripts
// from this server's own files alone.
void append_foot(std::string& out, const page_settings& page) {
    out += "</main>\n<footer>\n<p>Up to ";
    out += plural(page.limits.most_page_entries, "protein", "proteins");
    out += " (" + grouped(page.limits.most_page_residues) + " residues in all) and ";
    out += size_text(page.limits.most_request_bytes);
    out += " per request. Nothing leaves this computer. Scripts can post FASTA to "
           "<code>/api/predict</code> and get JSON Lines, as <code>quilon-scan --format jsonl</code> "
           "writes them.</p>\n</footer>\n<script src=\"/quilon.js\"></script>\n</body>\n</html>\n";
}

// Value and label are both escaped, so they have to be plain text: an entity in a label would show
// up literally.
void append_option(std::string& out, std::string_view value, std::string_view label, bool selected) {
    out += "<option value=\"" + html_text(value) + "\"";
    if (selected) out += " selected";
    out += ">" + html_text(label) + "</option>";
}

// The name goes into the markup unescaped, as the id that the label points to and as the name of
// the field sent, so it has to be a plain word. The browser applies the bounds; a request made
// without the form does not pass through them.
void append_length_input(std::string& out, std::string_view name, std::int32_t value) {
    out += "<input type=\"number\" id=\"" + std::string(name) + "\" name=\"" + std::string(name) + "\" min=\"" +
           number(shortest_helix_bound) + "\" max=\"" + number(longest_helix_bound) + "\" value=\"" + number(value) +
           "\" required>";
}

// Above a result the text box is kept low, so that the result shows without scrolling.
void append_form(std::string& out, const page_settings& page, const form_values& values, bool above_result) {
    const prediction_settings& settings = values.settings;
    // The multipart encoding is what makes a browser send the contents of the chosen file and not
    // just its name. receive() takes such a body apart by these field names.
    out += "<form id=\"predict-form\" class=\"panel\" method=\"post\" action=\"/predict\" "
           "enctype=\"multipart/form-data\">\n"
           "<label class=\"field-title\" for=\"sequence\">Protein sequences</label>\n"
           "<p class=\"hint\">FASTA, EMBL/UniProt or GenBank entries, or one bare sequence.</p>\n"
           "<textarea id=\"sequence\" name=\"sequence\" rows=\"";
    out += above_result ? "4" : "12";
    out += "\" spellcheck=\"false\" autocomplete=\"off\" "
           "placeholder=\"&gt;my_protein&#10;MSKSKMIVRTKFIDRACHWTVVICFFLVALSGISFFFPTLQWLTQ...\">";
    // Escaped, so that a "</textarea>" in the pasted text cannot end the box early.
    out += html_text(values.sequence);
    out += "</textarea>\n<div class=\"upload\"><label for=\"file\">or a file:</label> "
           "<input type=\"file\" id=\"file\" name=\"file\"></div>\n<div class=\"options\">\n"
           "<label>Method <select name=\"method\">";
    for (std::string_view method : page.offered.methods)
        append_option(out, method, method == learned_method ? "learned (neural network)" : "matrix (log-odds matrices)",
                      method == settings.method);
    out += "</select></label>\n<label for=\"min_len\" title=\"matrix method\">Helix length</label> ";
    append_length_input(out, "min_len", settings.min_len);
    out += " <label for=\"max_len\">to</label> ";
    append_length_input(out, "max_len", settings.max_len);
    out += "\n<label class=\"switch\"><input type=\"checkbox\" name=\"signal_peptides\" value=\"1\"";
    // A browser sends nothing for a box that is unticked or disabled, so a missing field is how
    // "off" arrives.
    if (settings.signal_peptides) out += " checked";
    if (!page.offered.signal_available) out += " disabled";
    out += "> find signal peptides first</label>\n";
    // Needs at least one offered method, as default_values() does: the first in the list is the
    // one preselected on a fresh form.
    if (page.offered.methods.front() == learned_method)
        out += "<span class=\"hint\">(helix lengths and the switch are the matrix method&rsquo;s; the learned model "
               "always looks for signal peptides)</span>\n";
    out += "</div>\n"
           "<div class=\"actions\"><button type=\"submit\" id=\"predict\">Predict</button> "
           "<button type=\"button\" id=\"example\" class=\"secondary\">Fill in an example</button></div>\n"
           "</form>\n";
}

// ---- one protein ---------------------------------------------------------------------

std::string side_name(bool inside) { return inside ? "inside" : "outside"; }

// The learned model always looks for a signal peptide; the matrix method on request.
bool searched_signal(const predicted_protein& protein) { return protein.learned || protein.signal_searched; }

// The peptide starts at residue 1, so its length is also the number of its last residue: 22 gives
// "residues 1–22, cleaved after residue 22". Callers make sure that the length is above 0. The
// dash is an entity, so the result must not be escaped again.
std::string signal_text(const topology_summary& summary) {
    return "residues 1&ndash;" + number(summary.signal_length) + ", cleaved after residue " +
           number(summary.signal_length);
}

// A model may exist and still hold no helix, so both are asked. The summary, the facts, the table
// and the overview row all use this one test and therefore agree about a protein.
bool is_membrane(const topology_summary& summary) { return summary.has_model && !summary.helices.empty(); }

// The sentence starts with the signal peptide if there is one, and what follows continues it in
// lower case. Without one, seven helices read "7 transmembrane helices, N-terminus inside
// (strongly preferred).". The learned model has no such grade, so its sentence ends after the
// side.
std::string summary_line(const topology_summary& summary) {
    std::string line;
    if (summary.signal_length > 0) line = "Signal peptide " + signal_text(summary) + "; ";
    if (!is_membrane(summary)) {
        line += summary.signal_length > 0 ? "no transmembrane helix behind it: a secreted or lumenal protein."
                                          : "No transmembrane helix: not predicted to be a membrane protein.";
        return line;
    }
    line += plural(summary.helices.size(), "transmembrane helix", "transmembrane helices");
    line += ", N-terminus ";
    if (summary.signal_length > 0) line += "of the mature protein ";
    line += side_name(summary.n_terminus_inside);
    if (summary.learned) line += ".";
    else line += summary.strong ? " (strongly preferred)." : " (slightly preferred).";
    return line;
}

std::string n_terminus_text(const topology_summary& summary) {
    if (is_membrane(summary)) {
        std::string text = side_name(summary.n_terminus_inside) +
                           (summary.n_terminus_inside ? " (the cytoplasmic side)" : " (the non-cytoplasmic side)");
        if (summary.signal_length > 0) text += ", behind the signal peptide";
        if (summary.learned) return text;
        return text + (summary.strong ? "; strongly preferred model" : "; slightly preferred model");
    }
    // Even without a helix a signal peptide settles the side, since it sends the chain out of the
    // cytoplasm. With neither there is no topology to speak of.
    if (summary.signal_length > 0) return "outside (its signal peptide leads it out of the cytoplasm)";
    return "no membrane topology (no helix)";
}

std::string signal_fact(const topology_summary& summary, bool searched) {
    // Asked first, because a protein that was not searched must not be reported as having no
    // signal peptide.
    if (!searched) return "not searched (tick &ldquo;find signal peptides first&rdquo;)";
    if (summary.signal_length == 0) return "none found";
    return signal_text(summary) + " (" + (summary.learned ? "confidence " : "score ") + summary.signal_score + ")";
}

void append_helix_table(std::string& out, const topology_summary& summary) {
    if (!is_membrane(summary)) {
        out += "<p class=\"no-helix\">No transmembrane helix in the preferred model.</p>\n";
        return;
    }
    out += "<table class=\"helices\">\n<caption>Transmembrane helices of the preferred model</caption>\n"
           "<thead><tr><th>#</th><th>from</th><th>to</th><th>length</th><th>orientation</th><th>" +
           std::string(summary.learned ? "confidence" : "score") + "</th></tr>"
           "</thead>\n<tbody>\n";
    for (std::size_t k = 0; k < summary.helices.size(); ++k) {
        const model_helix& h = summary.helices[k];
        // Both ends belong to the helix, hence the 1 added to the length: from 10 to 30 is 21
        // residues.
        out += "<tr><td>" + number(static_cast<std::int64_t>(k + 1)) + "</td><td>" + number(h.from) + "</td><td>" +
               number(h.to) + "</td><td>" + number(static_cast<std::int64_t>(h.to) - h.from + 1) + "</td><td>" +
               (h.inside_to_outside ? "in &rarr; out" : "out &rarr; in") + "</td><td>" + h.score +
               "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
}

// The plot as an element of the page: the document without its XML declaration.
std::string inline_svg(std::string svg) {
    // An XML declaration may not stand in the middle of an HTML page. If no line break follows it,
    // find() returns npos, npos + 1 wraps to 0 and nothing is erased.
    if (svg.starts_with("<?xml")) svg.erase(0, svg.find('\n') + 1);
    return svg;
}

void append_protein(std::string& out, std::size_t number_in_input, const predicted_protein& protein) {
    const sequence_entry& entry = *protein.entry;
    const topology_summary summary = summarise(protein);
    // Made from the position in the input and not from the entry's id, which may occur twice or
    // hold characters unfit for an anchor. append_overview_row() builds its link from the same
    // number, so the two forms have to stay alike.
    const std::string anchor = "protein-" + number(static_cast<std::int64_t>(number_in_input));
    out += "<article class=\"protein\" id=\"" + anchor + "\">\n<h3><span class=\"protein-id\">" + html_text(entry.id) +
           "</span>";
    if (!entry.description.empty()) out += " <span class=\"protein-description\">" + html_text(entry.description) + "</span>";
    out += "</h3>\n<p class=\"summary " + std::string(is_membrane(summary) ? "membrane" : "globular") + "\">" +
           summary_line(summary) + "</p>\n<figure class=\"plot\">\n" + inline_svg(score_plot_svg(protein)) +
           "<figcaption>" +
           std::string(protein.learned ? "The learned model&rsquo;s probabilities of every residue; in the bar below: "
                                         "the topology decoded from them. "
                                       : "The combined helix scores of both orientations along the sequence; shaded: "
                                         "the helices of the preferred model, in the bar below: its topology. ") +
           "<a href=\"#" + anchor + "\" class=\"svg-download\" data-file=\"" +
           html_text(tools::plot_file_name(entry.id)) + "\">Download the plot (SVG)</a></figcaption>\n</figure>\n"
           "<div class=\"facts\">\n<dl>\n<dt>Length</dt><dd>" + plural(entry.residues.size(), "residue", "residues") +
           "</dd>\n<dt>N-terminus</dt><dd>" + n_terminus_text(summary) + "</dd>\n<dt>Signal peptide</dt><dd>" +
           signal_fact(summary, searched_signal(protein)) + "</dd>\n<dt>Topology</dt><dd><code class=\"topology\">" +
           html_text(compact_topology(protein)) + "</code></dd>\n</dl>\n";
    append_helix_table(out, summary);
    out += "</div>\n</article>\n";
}

// The N-terminus column follows n_terminus_text() in short form: the side for a membrane protein,
// "outside" when there is only a signal peptide, and a dash for neither. In the signal column a
// dash means not searched and "none" means searched without a find.
void append_overview_row(std::string& out, std::size_t number_in_input, const predicted_protein& protein) {
    const topology_summary summary = summarise(protein);
    out += "<tr><td><a href=\"#protein-" + number(static_cast<std::int64_t>(number_in_input)) + "\">" +
           html_text(protein.entry->id) + "</a></td><td>" + number(static_cast<std::int64_t>(protein.entry->residues.size())) +
           "</td><td>" + number(static_cast<std::int64_t>(is_membrane(summary) ? summary.helices.size() : 0)) + "</td><td>" +
           (is_membrane(summary)          ? side_name(summary.n_terminus_inside)
            : summary.signal_length > 0 ? std::string("outside")
                                        : std::string("&ndash;")) +
           "</td><td>" +
           (!searched_signal(protein) ? std::string("&ndash;")
                                     : summary.signal_length > 0 ? "1&ndash;" + number(summary.signal_length) : "none") +
           "</td><td><code class=\"topology\">" + html_text(compact_topology(protein)) + "</code></td></tr>\n";
}

// ---- the whole result ----------------------------------------------------------------

void append_downloads(std::string& out, const std::vector<formatted_output>& downloads) {
    out += "<p class=\"downloads\">Download everything: ";
    for (const formatted_output& file : downloads) {
        // The whole file travels inside its link, so a download needs no second request and the
        // server keeps no results. Base64 leaves no quote, "#" or "%" in the address that could
        // cut it short or change it, at the price of a third more length.
        out += "<a class=\"download\" download=\"quilon." + std::string(file.format->extension) +
               "\" href=\"data:text/plain;charset=utf-8;base64," + base64(file.text) + "\">" +
               std::string(file.format->name) + "</a> ";
    }
    out += "<span class=\"hint\">(as <code>quilon-scan --format &hellip;</code> writes them; the plots from the "
           "link under each)</span></p>\n";
}

void append_program_report(std::string& out, const serve_models& models, const prediction_settings& settings,
                           const sequence_entry& entry) {
    out += "<section class=\"program-report\">\n<h2>The program&rsquo;s full report</h2>\n";
    // An empty result means that there is no report for this sequence. The section then gives the
    // limit and the length instead, and is closed before the return so that the markup stays
    // balanced.
    const std::optional<std::string> report = program_report_html(models, settings, entry);
    if (!report) {
        out += "<p class=\"hint\">The program reports on sequences of up to " + number(longest_reported_sequence()) +
               " residues; this one has " + number(static_cast<std::int64_t>(entry.residues.size())) + ".</p>\n</section>\n";
        return;
    }
    out += "<p class=\"hint\">All candidate helices of both orientations, their correspondences and both topology "
           "models, as <code>quilon -def -html</code> writes them: the matrix method on the whole sequence";
    if (settings.signal_peptides) out += " (the program itself searches no signal peptide)";
    // The report is markup already and goes in unescaped.
    out += ".</p>\n<div class=\"report-body\">\n" + *report + "</div>\n</section>\n";
}

void append_notices(std::string& out, const std::vector<std::string>& notices) {
    if (notices.empty()) return;
    out += "<div class=\"notice\"><p>Passed over:</p><ul>\n";
    for (const std::string& notice : notices) out += "<li>" + html_text(notice) + "</li>\n";
    out += "</ul></div>\n";
}

}  // namespace

// The page's plain text enters the markup through here, both between tags and inside double-quoted
// attributes, so the escaping has to cover both places.
std::string html_text(std::string_view text) { return tools::xml_text(text); }

// Turns three bytes into a group of 24 bits and that into four digits of 6 bits each. A last group
// of one or two bytes is filled with zero bits and padded with "=": "Hi" gives "SGk=".
std::string base64(std::string_view bytes) {
    constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for every group of three bytes begun: 4 bytes give 6 / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t k = 0; k < bytes.size(); k += 3) {
        const std::size_t left = bytes.size() - k;
        // The casts go through unsigned char because char may be signed: a second or third byte of
        // 0x80 or more would otherwise spread its sign over the bits of the bytes before it.
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << 16;
        if (left > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k + 1])) << 8;
        if (left > 2) group |= static_cast<unsigned char>(bytes[k + 2]);
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        out += left > 1 ? digits[(group >> 6) & 63] : '=';
        out += left > 2 ? digits[group & 63] : '=';
    }
    return out;
}

form_values default_values(const page_settings& page) {
    form_values values;
    // The first method offered is the default, so the form never preselects one that was not
    // offered.
    values.settings.method = std::string(page.offered.methods.front());
    return values;
}

std::string form_page(const page_settings& page, const form_values& values, std::string_view message) {
    std::string out;
    append_head(out);
    if (!message.empty()) {
        std::string sentence(message);
        // The message is known not to be empty, so front() exists. The first letter is raised
        // before the escaping, which might turn it into an entity, and the cast is needed because
        // toupper() does not take negative characters.
        sentence.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence.front())));
        out += "<p class=\"error\" role=\"alert\">" + html_text(sentence) + ".</p>\n";
    }
    append_form(out, page, values, false);
    append_foot(out, page);
    return out;
}

// Each protein is predicted once, and that one prediction goes into every download, the card and
// the overview row, so they cannot differ. The entries are expected not to be empty, which
// read_request() has checked.
std::string result_page(const page_settings& page, const form_values& values, const serve_models& models,
                        const entry_reading& reading) {
    const prediction_settings& settings = values.settings;
    std::vector<formatted_output> downloads;
    for (const output_format& format : output_formats()) downloads.push_back(start_output(models, format, settings));
    // Cards and rows are collected apart during the one pass over the proteins, because the table
    // stands above the cards and the downloads above both.
    std::string cards;
    std::string overview;
    // Proteins are counted from 1 in the anchors and links, hence k + 1 in both calls.
    for (std::size_t k = 0; k < reading.entries.size(); ++k) {
        const predicted_protein protein = predict_protein(models, settings, reading.entries[k], true);
        for (formatted_output& file : downloads) append_formatted(file, settings, protein);
        append_protein(cards, k + 1, protein);
        append_overview_row(overview, k + 1, protein);
    }

    std::string out;
    append_head(out);
    append_form(out, page, values, true);
    out += "<section id=\"results\" class=\"results\">\n<h2>" + plural(reading.entries.size(), "protein", "proteins") +
           ", " +
           (settings.is_learned() ? std::string("learned method")
                                  : "helix lengths " + number(settings.min_len) + "&ndash;" + number(settings.max_len) +
                                        ", matrix method" + (settings.signal_peptides ? ", signal peptides searched" : "")) +
           "</h2>\n";
    append_notices(out, reading.notices);
    append_downloads(out, downloads);
    // A single protein needs no table to find it by; it gets the program's full report after its
    // card instead.
    if (reading.entries.size() > 1)
        out += "<table class=\"overview\">\n<thead><tr><th>protein</th><th>length</th><th>helices</th>"
               "<th>N-terminus</th><th>signal peptide</th><th>topology</th></tr></thead>\n<tbody>\n" + overview + "</tbody>\n</table>\n";
    out += cards;
    if (reading.entries.size() == 1) append_program_report(out, models, settings, reading.entries.front());
    out += "</section>\n";
    append_foot(out, page);
    return out;
}

}  // namespace quilon::serve
