/*
 * Implements the C-API function tables for a request, its post data and their elements, a response
 * and a one-shot callback. Each table function gets its payload through enter, which can yield
 * null, and then returns a neutral value such as null, zero or a default type. A request keeps its
 * RequestData in a mutex-guarded box, and getters copy it out with snapshot before building
 * results. Post data and element objects are fresh copies owned by the runtime, while response
 * setters write into a ResponseLog shared with the engine. The functions after the anonymous
 * namespace create these objects and read or change a request from the engine side.
 */
#include "browser/request_objects.h"

#include "core/control_state.h"
#include "core/engine_object.h"
#include "core/engine_strings.h"
#include "core/ledger.h"
#include "core/mutex.h"
#include "core/one_shot.h"

#include <lib/ascii.h>
#include <lib/file_io.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace cef_engine {
namespace {

// ---- post data ----

struct ElementData : Payload {
  PostElement element;
  explicit ElementData(PostElement e) : element(std::move(e)) {}
};

cef_postdataelement_type_t element_get_type(cef_post_data_element_t* self) {
  auto* data = enter<ElementData>(self, "get_type", ThreadRule::Any);
  return data ? data->element.type : PDE_TYPE_EMPTY;
}
cef_string_userfree_t element_get_file(cef_post_data_element_t* self) {
  auto* data = enter<ElementData>(self, "get_file", ThreadRule::Any);
  if (data == nullptr || data->element.type != PDE_TYPE_FILE) {
    return nullptr;
  }
  // Only file elements answer with a path; a bytes or empty element gives null rather than an
  // empty string.
  return new_userfree(to_utf16(data->element.file));
}
size_t element_get_bytes_count(cef_post_data_element_t* self) {
  auto* data = enter<ElementData>(self, "get_bytes_count", ThreadRule::Any);
  return data ? data->element.bytes.size() : 0;
}
size_t element_get_bytes(cef_post_data_element_t* self, size_t size, void* bytes) {
  auto* data = enter<ElementData>(self, "get_bytes", ThreadRule::Any, std::to_string(size));
  if (data == nullptr || bytes == nullptr) {
    return 0;
  }
  // Copies at most `size` bytes and adds no terminator: asking for 10 from an element holding 4
  // copies 4 and returns 4.
  size_t n = std::min(size, data->element.bytes.size());
  std::copy_n(data->element.bytes.data(), n, static_cast<char*>(bytes));
  return n;
}

constexpr cef_post_data_element_t kElementTable = {
    {}, &element_get_type, &element_get_file, &element_get_bytes_count, &element_get_bytes};

struct PostData : Payload {
  std::vector<PostElement> elements;
  explicit PostData(std::vector<PostElement> e) : elements(std::move(e)) {}
};

size_t post_get_element_count(cef_post_data_t* self) {
  auto* data = enter<PostData>(self, "get_element_count", ThreadRule::Any);
  return data ? data->elements.size() : 0;
}
// `count` is in and out: the room in `out` on entry, the number written on return. A null count
// cannot report anything back, so it is recorded as a bad argument only when the object itself was
// valid.
void post_get_elements(cef_post_data_t* self, size_t* count, cef_post_data_element_t** out) {
  auto* data = enter<PostData>(self, "get_elements", ThreadRule::Any);
  if (count == nullptr) {
    if (data != nullptr) {
      record(Finding::BadArgument, "get_elements", "cef_post_data_t", "null count");
    }
    return;
  }
  if (data == nullptr || out == nullptr) {
    *count = 0;
    return;
  }
  // With *count 5 and 3 elements, 3 entries are written and *count becomes 3. Each call makes new
  // element objects from copies, and a `missing` element leaves its entry null.
  size_t n = std::min(*count, data->elements.size());
  for (size_t i = 0; i < n; ++i) {
    out[i] = data->elements[i].missing
                 ? nullptr
                 : make_object("cef_post_data_element_t", kElementTable,
                               ElementData(data->elements[i]), Owner::Runtime);
  }
  *count = n;
}

constexpr cef_post_data_t kPostDataTable = {{}, &post_get_element_count, &post_get_elements};

// ---- request ----

struct RequestBox {
  Mutex mutex;
  RequestData data GUARDED_BY(mutex);
};

struct RequestPayload : Payload {
  std::shared_ptr<RequestBox> box;
  // The box is created here and never replaced, so every use of this payload reaches the same
  // mutex and data.
  explicit RequestPayload(RequestData d) : box(std::make_shared<RequestBox>()) {
    box->data = std::move(d);
  }
};

// Returns a copy taken under the lock, so callers work on it without holding the mutex.
RequestData snapshot(RequestPayload& payload) {
  MutexLock lock(payload.box->mutex);
  return payload.box->data;
}

cef_string_userfree_t request_get_url(cef_request_t* self) {
  auto* p = enter<RequestPayload>(self, "get_url", ThreadRule::Any);
  if (p == nullptr) {
    return nullptr;
  }
  RequestData data = snapshot(*p);
  // `url_absent` wins over any stored URL, giving null even when `url` is set.
  return data.url_absent ? nullptr : new_userfree(to_utf16(data.url));
}
cef_string_userfree_t request_get_method(cef_request_t* self) {
  auto* p = enter<RequestPayload>(self, "get_method", ThreadRule::Any);
  return p ? new_userfree(to_utf16(snapshot(*p).method)) : nullptr;
}
cef_post_data_t* request_get_post_data(cef_request_t* self) {
  auto* p = enter<RequestPayload>(self, "get_post_data", ThreadRule::Any);
  if (p == nullptr) {
    return nullptr;
  }
  RequestData data = snapshot(*p);
  if (!data.post) {
    return nullptr;
  }
  // The snapshot is a private copy, so its post elements can be moved into a new runtime-owned
  // object on every call.
  return make_object("cef_post_data_t", kPostDataTable, PostData(std::move(*data.post)),
                     Owner::Runtime);
}
void request_get_header_map(cef_request_t* self, cef_string_multimap_t map) {
  auto* p = enter<RequestPayload>(self, "get_header_map", ThreadRule::Any);
  if (p == nullptr) {
    return;
  }
  // Stops at the first failed append; headers added before it stay in the map.
  for (const auto& [name, value] : snapshot(*p).headers) {
    if (!append_to_multimap(map, to_utf16(name), to_utf16(value), "get_header_map")) {
      return;
    }
  }
}

cef_resource_type_t request_get_resource_type(cef_request_t* self) {
  auto* p = enter<RequestPayload>(self, "get_resource_type", ThreadRule::Any);
  if (p == nullptr) {
    return RT_SUB_RESOURCE;
  }
  // Reads one field under the lock instead of copying the whole RequestData.
  MutexLock lock(p->box->mutex);
  return p->box->data.resource_type;
}

constexpr cef_request_t kRequestTable = {{},
                                         &request_get_url,
                                         &request_get_method,
                                         &request_get_post_data,
                                         &request_get_header_map,
                                         &request_get_resource_type};

// ---- response ----

struct ResponsePayload : Payload {
  std::shared_ptr<ResponseLog> log;
  explicit ResponsePayload(std::shared_ptr<ResponseLog> l) : log(std::move(l)) {}
};

// A setter's call as the call log and the request's record show it, made only when one of
// them is kept.
template <class Make> std::string setter_call_text(Make make) {
  // The lambda runs only when its text can be used, so calls with neither log kept build no
  // string.
  return call_log_kept() || records_kept() ? make() : std::string();
}

void record_setter_call(ResponseLog& log, std::string_view method, const std::string& arguments)
    REQUIRES(log.mutex) {
  if (records_kept()) {
    // Stored as "method arguments", for example "set_status 404".
    log.calls.push_back(std::string(method) + " " + arguments);
  }
}

void response_set_status(cef_response_t* self, int status) {
  std::string text = setter_call_text([&] { return std::to_string(status); });
  auto* p = enter<ResponsePayload>(self, "set_status", ThreadRule::Any, text);
  if (p != nullptr) {
    MutexLock lock(p->log->mutex);
    p->log->status = status;
    record_setter_call(*p->log, "set_status", text);
  }
}
void response_set_mime_type(cef_response_t* self, const cef_string_t* mime) {
  // Read whatever is logged, because the text is also the value stored as the MIME type.
  std::string text = read_utf8(mime);
  auto* p = enter<ResponsePayload>(self, "set_mime_type", ThreadRule::Any, text);
  if (p != nullptr) {
    MutexLock lock(p->log->mutex);
    p->log->mime_type = text;
    record_setter_call(*p->log, "set_mime_type", text);
  }
}
void response_set_header_by_name(cef_response_t* self, const cef_string_t* name,
                                 const cef_string_t* value, int overwrite) {
  std::string n = read_utf8(name);
  std::string v = read_utf8(value);
  std::string text =
      setter_call_text([&] { return n + "=" + v + " " + std::to_string(overwrite); });
  auto* p = enter<ResponsePayload>(self, "set_header_by_name", ThreadRule::Any, text);
  if (p == nullptr) {
    return;
  }
  MutexLock lock(p->log->mutex);
  record_setter_call(*p->log, "set_header_by_name", text);
  HeaderList& headers = p->log->headers;
  // A nonzero overwrite first drops every header whose name matches ignoring ASCII case: with
  // "Content-Type" present, setting "content-type" with overwrite 1 leaves one entry, while
  // overwrite 0 keeps both.
  if (overwrite != 0) {
    std::erase_if(headers,
                  [&](const auto& h) { return sigmo::equals_ignoring_ascii_case(h.first, n); });
  }
  headers.emplace_back(n, v);
}

constexpr cef_response_t kResponseTable = {
    {}, &response_set_status, &response_set_mime_type, &response_set_header_by_name};

// ---- callback ----

// The last reference going while unanswered leaves its request to `on_abandoned`.
using CallbackPayload = OneShot<CallbackHooks>;

void answer(cef_callback_t* self, const char* method, bool cont) {
  // Allowed after shutdown so a late answer still reaches its payload and is noted instead of
  // being lost.
  auto* p = enter<CallbackPayload>(self, method, ThreadRule::Any, {}, AfterShutdown::Allow);
  if (p == nullptr) {
    return;
  }
  if (outlived_its_engine(self)) {
    // The request it answered went with cef_shutdown.
    p->once->answered = true;
    record(Note::CallbackAfterCompletion, method, "cef_callback_t", "after cef_shutdown");
    return;
  }
  // Only the first answer passes; later cont or cancel calls return here, so at most one hook
  // runs.
  if (!p->once->first(method, "cef_callback_t")) {
    return;
  }
  // A missing hook still leaves the callback answered; nothing else happens.
  const auto& hook = cont ? p->hooks.on_cont : p->hooks.on_cancel;
  if (hook) {
    hook();
  }
}

void callback_cont(cef_callback_t* self) {
  answer(self, "cont", true);
}
void callback_cancel(cef_callback_t* self) {
  answer(self, "cancel", false);
}

constexpr cef_callback_t kCallbackTable = {{}, &callback_cont, &callback_cancel};

} // namespace

// Joins the bytes elements and read file contents in order; empty elements add nothing, and a
// request without post data gives an empty body.
std::string request_body(const RequestData& request) {
  std::string body;
  if (!request.post) {
    return body;
  }
  for (const PostElement& e : *request.post) {
    if (e.type == PDE_TYPE_BYTES) {
      body += e.bytes;
    } else if (e.type == PDE_TYPE_FILE) {
      // A file that cannot be read adds nothing, as in the runtime's own conversion.
      if (std::optional<std::vector<std::uint8_t>> content = sigmo::read_whole_file(e.file)) {
        body.append(content->begin(), content->end());
      }
    }
  }
  return body;
}

cef_request_t* new_request_object(RequestData data) {
  // Engine-owned, unlike the post data objects handed to the runtime.
  return make_object("cef_request_t", kRequestTable, RequestPayload(std::move(data)),
                     Owner::Engine);
}

void set_request_url(cef_request_t* request, const std::string& url) {
  if (auto* p = payload_if<RequestPayload>(request)) {
    MutexLock lock(p->box->mutex);
    // Changed in place under the box's lock, so later get_url calls on this object return the new
    // URL.
    p->box->data.url = url;
  }
}

std::optional<RequestData> request_data(cef_request_t* request) {
  // Gives nullopt for an object whose payload is not a request's.
  if (auto* p = payload_if<RequestPayload>(request)) {
    return snapshot(*p);
  }
  return std::nullopt;
}

cef_response_t* new_response_object(std::shared_ptr<ResponseLog> log) {
  return make_object("cef_response_t", kResponseTable, ResponsePayload(std::move(log)),
                     Owner::Engine);
}

cef_callback_t* new_callback_object(CallbackHooks hooks) {
  // on_abandoned is taken out before the hooks are moved and handed to OneShot separately, since
  // it runs on release rather than on an answer.
  std::function<void()> on_abandoned = std::move(hooks.on_abandoned);
  return make_object("cef_callback_t", kCallbackTable,
                     CallbackPayload(std::move(hooks), std::move(on_abandoned)), Owner::Engine);
}

} // namespace cef_engine
