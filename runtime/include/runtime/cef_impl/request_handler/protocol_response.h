// The answering half of custom-protocol serving: the framework's response is rewritten (scripts
// into HTML pages, their hashes into a content-security policy), stored in the request's
// response cell, and read back by the engine through the resource handler.
//
// Threads: `complete_protocol_response` runs on whichever thread answers; the two readers run on
// the engine's I/O thread inside the resource handler's entries. Each request has its own cell,
// held only to store or to copy out, never across an engine call.
#pragma once

#include "runtime/cef_impl/request_handler/page_frame.h"
#include "runtime/cef_impl/request_handler/protocol_work.h"
#include "runtime/cef_impl/script_with_hash.h"
#include "runtime/thread_safe_cell.h"

#include "lib/http.h"

#include "cef_api/cef_api.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace runtime {

// A request's stored answer.
struct ServedResponse {
  std::uint16_t status = 200;
  sigmo::HttpVersion version = sigmo::HttpVersion::Http11;
  sigmo::HeaderMap headers;
  std::vector<std::uint8_t> body;
  std::size_t read_offset = 0; // bytes already handed to the engine; only grows
};

// Shared by the request's resource handler and its responder; filled once.
using ResponseCell = ThreadSafeCell<std::optional<ServedResponse>>;

inline ResponseCell make_response_cell() {
  return ResponseCell(std::nullopt);
}

// The response as it is stored: HTML pages with the scripts written in where they can take them
// as the document `frame` asks for (served_page.h), the first Content-Security-Policy value with
// the script hashes.
ServedResponse prepare_served_response(const std::vector<ScriptWithHash>& scripts, PageFrame frame,
                                       sigmo::HttpResponse response);

// The responder's answer: stores the prepared response, then lets the engine go on (unless the
// shutdown already took the request's callback).
void complete_protocol_response(const ScriptList& scripts, PageFrame frame,
                                const ResponseCell& cell, ProtocolWork& work,
                                ProtocolWork::Ticket ticket, sigmo::HttpResponse response);

// Status, visible-ASCII headers (names in lower case), "Cache-Control: no-store" and the MIME
// type for the engine; an unknown length and no redirect. Nothing when the cell is empty.
void write_response_headers(const ResponseCell& cell, cef_response_t* response,
                            std::int64_t* response_length, cef_string_t* redirect_url);

// The next piece of the body, at most `bytes_to_read` bytes; false with 0 bytes at the end.
bool read_response_body(const ResponseCell& cell, void* data_out, int bytes_to_read,
                        int* bytes_read);

} // namespace runtime
