// The engine objects of one request: the request with its post data, the response the
// resource handler fills, and the callbacks a runtime slot answers later. Every one may be
// used from any thread; each guards its own state.
#pragma once

#include "cef_api/cef_api.h"
#include "core/mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cef_engine {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct PostElement {
  cef_postdataelement_type_t type = PDE_TYPE_BYTES;
  std::string bytes;
  std::string file;
  bool missing = false; // get_elements leaves its entry null (test control's requests)
};

struct RequestData {
  std::string url;
  bool url_absent = false; // get_url answers null (test control's requests)
  std::string method = "GET";
  HeaderList headers;
  std::optional<std::vector<PostElement>> post;
  // The browser did not give every byte of the body (its empty elements stand for the parts it
  // kept: a file of a form, a stream). No handler can be given the body the page sent, so a
  // request a handler would serve fails; one left to the browser sends the body whole.
  bool body_incomplete = false;
  bool is_navigation = false;
  // What the request is for. A request no backend says more of is a sub-resource: never taken
  // for a main frame's document.
  cef_resource_type_t resource_type = RT_SUB_RESOURCE;
  bool is_download = false;
  std::optional<std::int64_t> skip; // a byte range starting past the first `skip` bytes
  std::string initiator;
};

// The body bytes of a request (file elements read from disk).
std::string request_body(const RequestData& request);

// A new request object; the caller holds its one internal reference.
cef_request_t* new_request_object(RequestData data);
// The URL a live request object now carries (a redirect changes it).
void set_request_url(cef_request_t* request, const std::string& url);
std::optional<RequestData> request_data(cef_request_t* request);

// What the resource handler wrote into a response, and each setter call in order while records
// are kept (the request's record shows them).
struct ResponseLog {
  Mutex mutex;
  int status GUARDED_BY(mutex) = 0;
  std::string mime_type GUARDED_BY(mutex);
  HeaderList headers GUARDED_BY(mutex);
  std::vector<std::string> calls GUARDED_BY(mutex);
};

cef_response_t* new_response_object(std::shared_ptr<ResponseLog> log);

// What a callback does when answered, and when its last reference goes unanswered. The hooks
// run on the thread that answered or released it, and must only post work.
struct CallbackHooks {
  std::function<void()> on_cont;
  std::function<void()> on_cancel;
  std::function<void()> on_abandoned;
};
// A new callback; the caller holds its one internal reference.
cef_callback_t* new_callback_object(CallbackHooks hooks);

} // namespace cef_engine
