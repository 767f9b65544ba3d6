/*
 * Turns a protocol handler's HTTP answer into what the engine reads. prepare_served_response
 * injects the page's init scripts into HTML bodies and adds their hashes to the content security
 * policy. complete_protocol_response stores the result in the shared cell and resumes the engine's
 * callback. write_response_headers then copies status, headers and MIME type out of the cell, and
 * read_response_body hands out the body in pieces, advancing the stored read offset.
 */
#include "runtime/cef_impl/request_handler/protocol_response.h"

#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/request_handler/csp_merge.h"
#include "runtime/cef_impl/request_handler/served_page.h"

#include "lib/text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace runtime {
namespace {

constexpr std::string_view kContentType = "content-type";
constexpr std::string_view kContentSecurityPolicy = "content-security-policy";

void add_hashes_to_policy(sigmo::HeaderMap& headers, const std::vector<ScriptWithHash>& scripts) {
  // Only the first content-security-policy header is merged; any later ones go through unchanged.
  const sigmo::HeaderValue* policy = headers.first(kContentSecurityPolicy);
  // A policy that is not visible ASCII is not text this code could rewrite; it stays as it is.
  if (policy == nullptr || !policy->is_visible_ascii()) {
    return;
  }
  std::string merged = add_script_hashes_to_csp(std::string(policy->bytes()), scripts);
  // If the merged text is not a valid header value, the original policy is kept.
  if (auto value = sigmo::HeaderValue::parse(merged)) {
    (void)headers.replace_first(kContentSecurityPolicy, std::move(value).value());
  }
}

// What the engine gets of a stored response, copied out so the cell is not held across engine
// calls.
struct HeaderCopy {
  std::uint16_t status = 0;
  sigmo::HeaderMap headers;
};

std::optional<HeaderCopy> copy_headers(const ResponseCell& cell) {
  return cell.with_read([](const std::optional<ServedResponse>& stored) {
    // An empty cell, before the worker has answered, gives nullopt and so sets no headers.
    return stored ? std::optional(HeaderCopy{stored->status, stored->headers}) : std::nullopt;
  });
}

std::string mime_type_of(const std::optional<std::string>& content_type) {
  if (!content_type) {
    return "text/plain";
  }
  std::string_view value = *content_type;
  // Example: " text/html; charset=utf-8" gives "text/html"; a missing content-type gives
  // "text/plain".
  return std::string(sigmo::trim_white_space(value.substr(0, value.find(';'))));
}

} // namespace

ServedResponse prepare_served_response(const std::vector<ScriptWithHash>& scripts, PageFrame frame,
                                       sigmo::HttpResponse response) {
  const bool html = is_html_content_type(response.headers.first(kContentType));
  // read_offset starts at 0, so the first read begins at the start of the body.
  ServedResponse served{response.status.value(), response.version, std::move(response.headers),
                        std::move(response.body).into_owned(), 0};
  // Scripts go only into HTML bodies, but the policy below is merged for every content type.
  if (html && !scripts.empty()) {
    write_scripts_into_page(served.headers, served.body, scripts, frame);
  }
  add_hashes_to_policy(served.headers, scripts);
  return served;
}

void complete_protocol_response(const ScriptList& scripts, PageFrame frame,
                                const ResponseCell& cell, ProtocolWork& work,
                                ProtocolWork::Ticket ticket, sigmo::HttpResponse response) {
  ServedResponse served = prepare_served_response(*scripts, frame, std::move(response));
  // Swaps the new response in under the write lock and takes out any earlier one.
  std::optional<ServedResponse> replaced = cell.with_write(
      [&](std::optional<ServedResponse>& slot) { return std::exchange(slot, std::move(served)); });
  // The earlier response is freed here, outside the lock, before the engine is resumed. Resuming
  // only after the store lets get_response_headers find the response. A false result from resume,
  // after shutdown sealed the work, is ignored.
  replaced.reset();
  (void)work.resume(ticket, ProtocolWork::Resume::Continue);
}

void write_response_headers(const ResponseCell& cell, cef_response_t* response,
                            std::int64_t* response_length, cef_string_t* /*redirect_url*/) {
  if (response == nullptr) {
    return;
  }
  std::optional<HeaderCopy> copy = copy_headers(cell);
  if (!copy) {
    return;
  }
  call_method(response, &cef_response_t::set_status, static_cast<int>(copy->status));
  std::optional<std::string> content_type;
  for (const sigmo::Header& header : copy->headers) {
    // Headers whose values are not visible ASCII are left out of the engine response.
    if (!header.value.is_visible_ascii()) {
      continue;
    }
    const EngineString name(header.name.as_str());
    const EngineString value(header.value.bytes());
    // Set without overwrite, so an existing value for the name is not overwritten; Cache-Control
    // below is set with overwrite, so no-store replaces any value the handler gave.
    call_method(response, &cef_response_t::set_header_by_name, name.get(), value.get(), 0);
    if (header.name.as_str() == kContentType) {
      // If several content-type headers pass, the last one decides the MIME type.
      content_type = std::string(header.value.bytes());
    }
  }
  const EngineString cache_control_name("Cache-Control");
  const EngineString no_store("no-store");
  call_method(response, &cef_response_t::set_header_by_name, cache_control_name.get(),
              no_store.get(), 1);
  const EngineString mime_type(mime_type_of(content_type));
  call_method(response, &cef_response_t::set_mime_type, mime_type.get());
  if (response_length != nullptr) {
    *response_length = -1; // read until `read` answers false
  }
}

bool read_response_body(const ResponseCell& cell, void* data_out, int bytes_to_read,
                        int* bytes_read) {
  // A negative request size is refused before the cell is touched.
  if (bytes_to_read < 0) {
    return false;
  }
  const std::size_t n = cell.with_write([&](std::optional<ServedResponse>& stored) {
    if (!stored) {
      return std::size_t{0};
    }
    // Clamping the start makes an offset beyond the body yield 0 bytes. Example: a 10-byte body
    // read 4 at a time gives 4, 4, 2, then 0.
    const std::size_t start = std::min(stored->read_offset, stored->body.size());
    const std::size_t count =
        std::min(stored->body.size() - start, static_cast<std::size_t>(bytes_to_read));
    if (count > 0) {
      std::memcpy(data_out, stored->body.data() + start, count);
    }
    stored->read_offset += count;
    return count;
  });
  // A null bytes_read makes the call return false.
  if (bytes_read == nullptr) {
    return false;
  }
  *bytes_read = static_cast<int>(n);
  // 0 bytes, an empty cell included, ends the body.
  return n > 0;
}

} // namespace runtime
