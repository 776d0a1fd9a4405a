// Where the body of a request ends, as its Content-Length and Transfer-Encoding fields say
// (HTTP/1.1, RFC 9112 section 6). The library reads only the first Content-Length field and
// takes whatever strtoull makes of it ("-5", "26abc"), and knows chunked only as the whole
// value of the first Transfer-Encoding field; a request it would read otherwise than the
// client meant is refused before its body is read.
#pragma once

#include <httplib.h>

#include <string>

namespace quilon::serve {

struct framing_check {
    int status = 200;     // 400 when the length cannot be told, 501 for a transfer coding not decoded here
    std::string message;  // why; empty when the body can be read as sent
};

// Content-Length: one number of bytes, which may be repeated (in several fields or as a
// list) but never differ. Transfer-Encoding: chunked alone, and never with Content-Length.
framing_check check_framing(const httplib::Headers& headers);

// Puts the fields that check_framing passes into the one form the library reads as HTTP/1.1
// means them (it leaves the others as they are, to be refused): a request with neither
// field has no body (the library would read one until the client closes); a length in any
// spelling (a list, repeated fields) becomes one field of that number; chunked in any
// spelling ("Chunked ", a list of one) becomes one field "chunked".
void normalise_framing(httplib::Headers& headers);

}  // namespace quilon::serve
