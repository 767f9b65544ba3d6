// Which served pages take a web view's initialization scripts, and the page with them: the
// encoding the browser reads the page in as the handler answered it is decided first, and the
// scripts go in only where the browser is certain to read the served page the same way, in that
// encoding, with the scripts read as written. A page that declares no encoding is read in its
// parent frame's, which the road cannot see, so it takes scripts only as a main frame's document.
// Every other page is served as it came, said once on standard error for each reason. Pure apart
// from that line: any thread (whichever completes the protocol response), no lock.
#pragma once

#include "runtime/cef_impl/request_handler/page_frame.h"
#include "runtime/cef_impl/script_with_hash.h"

#include "lib/http.h"

#include <cstdint>
#include <vector>

namespace runtime {

// Whether a Content-Type value makes the response an HTML page: visible ASCII whose media type
// (spaces and tabs before it skipped, up to a space, tab, ";" or "(") is "text/html" in any
// letter case. The browser shows "text/html5" and the like as text.
bool is_html_content_type(const sigmo::HeaderValue* content_type);

// Writes the scripts into an HTML page's body (a Content-Length follows it), and names the
// encoding the page is read in first among the Content-Type's parameters where it came from the
// page's markup, or from nothing and the served page holds a byte outside ASCII (an all-ASCII page
// keeps its Content-Type, so what it frames is read as before). Leaves both as they are where the
// page cannot take them: `frame` other than the main frame's for a page that declares nothing.
void write_scripts_into_page(sigmo::HeaderMap& headers, std::vector<std::uint8_t>& body,
                             const std::vector<ScriptWithHash>& scripts, PageFrame frame);

} // namespace runtime
