// The engine's request (URL, method, headers, body) as the framework's HTTP request. Runs on the
// engine's I/O thread inside `process_request`; the request stays the caller's, and every engine
// object and string obtained here is released before returning.
#pragma once

#include "runtime/cef_impl/request_handler/page_frame.h"

#include "lib/http.h"
#include "lib/url.h"

#include "cef_api/cef_api.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace runtime {

// The request's URL parsed as an absolute URL; none when it does not parse.
std::optional<sigmo::Url> read_request_url(cef_request_t* request);

// Every byte element and every readable file element of the post data, in element order; empty
// without post data. A file that cannot be opened or read adds nothing.
std::vector<std::uint8_t> read_request_body(cef_request_t* request);

// Every header, names in the order of their first appearance (letter case ignored), each
// name's values in order. A pair that is no valid HTTP header is left out.
sigmo::HeaderMap read_request_headers(cef_request_t* request);

// Whether the request is for the document of a main frame, as the engine's resource type says;
// anything the engine does not call a main frame's document is another frame's or a resource.
PageFrame read_page_frame(cef_request_t* request);

// The method as given when it is a valid token, else GET.
sigmo::Method read_request_method(cef_request_t* request);

// The request for the framework, its URI the URL's serialization.
sigmo::HttpRequest make_http_request(sigmo::Method method, const sigmo::Url& url,
                                     sigmo::HeaderMap headers, std::vector<std::uint8_t> body);

} // namespace runtime
