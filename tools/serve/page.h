// The page: a form for pasted or uploaded proteins and the options of the prediction, and
// the result of a prediction below it. Every text that comes from a request or an input
// file is escaped before it goes into the page.
#pragma once

#include <string>
#include <string_view>

#include "predictions.h"
#include "serve_options.h"

namespace quilon::serve {

// What the form offers.
struct page_settings {
    offered_choices offered;
    serve_limits limits;
};

// What the form shows filled in.
struct form_values {
    std::string sequence;  // the pasted text
    prediction_settings settings;
};

// The form filled in with the defaults: the first method offered.
form_values default_values(const page_settings& page);

// The form alone; a message, when given, is shown above it as an error.
std::string form_page(const page_settings& page, const form_values& values, std::string_view message = {});

// The form and the predictions of the entries read: per protein a summary line, the score
// plot, the helix table, the signal peptide and the N-terminal side; for a single protein
// also the program's report; downloads of everything in every scanner format.
std::string result_page(const page_settings& page, const form_values& values, const serve_models& models,
                        const entry_reading& reading);

// Base64 of the bytes (RFC 4648, with padding), for data: links.
std::string base64(std::string_view bytes);

// Text for HTML character data and attribute values.
std::string html_text(std::string_view text);

}  // namespace quilon::serve
