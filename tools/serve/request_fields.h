// The fields of a request: the query string, a form (multipart or URL-encoded) or a body
// that is the sequence text itself; and the prediction settings they give.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "predictions.h"

namespace quilon::serve {

// Field name to value; an uploaded file is the field "file" with its content.
using request_fields = std::map<std::string, std::string, std::less<>>;

// "a=1&b=x%20y+z" as {a: 1, b: "x y z"}; a repeated name keeps its first value.
void add_url_encoded(request_fields& fields, std::string_view text);

// A body sent with the URL-encoded form type is taken as a form only when it starts with
// one of the form's field names and "="; otherwise (curl --data-binary @file.fasta sends
// that type too) it is the sequence text.
bool looks_url_encoded(std::string_view body);

// The sequence text: the "sequence" field, then the "file" field, joined by a line end
// when both are given.
std::string sequence_text(const request_fields& fields);

struct settings_reading {
    prediction_settings settings;
    std::string error;  // empty when every field was understood
};

// method (one of those offered, the first by default), min_len, max_len (11..40, min_len
// not above max_len), signal_peptides and probabilities ("1", "on", "true" or "yes"; "0",
// "off", "false", "no" or empty turn them off).
settings_reading read_settings(const request_fields& fields, const offered_choices& offered);

}  // namespace quilon::serve
