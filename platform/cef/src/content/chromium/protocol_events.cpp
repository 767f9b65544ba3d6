/*
 * Turns the params of the events and replies the backend acts on into typed values. Each is read
 * through one FieldReader, whose fault is shared with the readers it makes and checked once after
 * every member is read. An event method not listed here yields the variant's std::monostate. A
 * failed reply yields the default each reader names, except for Page.navigate, whose error message
 * becomes the load error.
 */
#include "content/chromium/protocol_events.h"

namespace cef_engine {
namespace {

// `value` when `reader` (or a reader it made) met no fault.
template <class T, class V>
sigmo::Result<T, Malformed> checked(const FieldReader& reader, V&& value) {
  // Readers made by object() and objects() share this fault, so this one check also covers nested
  // members; the built value is discarded when any read failed.
  if (reader.fault()) {
    return sigmo::Err{*reader.fault()};
  }
  return T(std::forward<V>(value));
}

// Faults land in the fault that `params` shares, which the caller checks through checked(); this
// function never checks it itself.
RequestPaused read_request_paused(FieldReader& params) {
  RequestPaused event;
  event.request_id = params.text("requestId");
  event.frame_id = params.text("frameId");
  event.resource_type = params.text("resourceType");
  // Required: an absent request fails the event instead of giving an empty URL and method.
  FieldReader request = params.object("request", true);
  // Two absent members give "", and "/page" with "#top" gives "/page#top", the URL with its
  // fragment.
  event.url = request.text("url") + request.text("urlFragment");
  // Read only when present, so an absent method keeps the default "GET" rather than becoming "".
  if (request.has("method")) {
    event.method = request.text("method");
  }
  event.headers = request.text_members("headers");
  if (request.has("postDataEntries")) {
    std::vector<std::optional<std::string>> parts;
    // Each entry decodes on its own; an entry without "bytes" becomes nullopt, a part whose bytes
    // are not given.
    for (FieldReader& entry : request.objects("postDataEntries")) {
      parts.push_back(entry.bytes("bytes"));
    }
    event.body = std::move(parts);
  } else if (request.flag("hasPostData") || request.has("postData")) {
    // postData is the body read as text, which loses the bytes that are not UTF-8.
    event.body = std::vector<std::optional<std::string>>{std::nullopt};
  }
  return event;
}

} // namespace

sigmo::Result<BrowserEvent, Malformed> read_browser_event(const std::string& method,
                                                          const Json& params) {
  if (method == "Target.targetCreated") {
    FieldReader reader(params, "Target.targetCreated");
    FieldReader info = reader.object("targetInfo");
    TargetCreated event{info.text("targetId"), info.text("type"), info.flag("attached"),
                        info.text("url")};
    return checked<BrowserEvent>(reader, std::move(event));
  }
  if (method == "Target.targetDestroyed") {
    FieldReader reader(params, "Target.targetDestroyed");
    TargetDestroyed event{reader.text("targetId")};
    return checked<BrowserEvent>(reader, std::move(event));
  }
  if (method == "Target.targetCrashed") {
    FieldReader reader(params, "Target.targetCrashed");
    TargetCrashed event{reader.text("targetId"), reader.text("status"),
                        reader.integer("errorCode")};
    return checked<BrowserEvent>(reader, std::move(event));
  }
  // Any other method is one the backend does not act on, so it is no fault.
  return BrowserEvent{};
}

sigmo::Result<PageEvent, Malformed> read_page_event(const std::string& method, const Json& params) {
  if (method == "Page.frameNavigated") {
    FieldReader reader(params, "Page.frameNavigated");
    FieldReader frame = reader.object("frame", true);
    FrameNavigated event;
    event.url = frame.text("url") + frame.text("urlFragment");
    // Presence alone decides, whatever the member's type: either parentId or unreachableUrl makes
    // it false.
    event.main_document = !frame.has("parentId") && !frame.has("unreachableUrl");
    return checked<PageEvent>(reader, std::move(event));
  }
  if (method == "Runtime.bindingCalled") {
    FieldReader reader(params, "Runtime.bindingCalled");
    BindingCalled event{reader.text("name"), reader.text("payload")};
    return checked<PageEvent>(reader, std::move(event));
  }
  if (method == "Page.loadEventFired") {
    // No members are read, so this event can never be Malformed.
    return PageEvent{LoadEventFired{}};
  }
  if (method == "Page.navigatedWithinDocument") {
    FieldReader reader(params, "Page.navigatedWithinDocument");
    NavigatedWithinDocument event{reader.text("frameId"), reader.text("url")};
    return checked<PageEvent>(reader, std::move(event));
  }
  if (method == "Page.frameRequestedNavigation") {
    FieldReader reader(params, "Page.frameRequestedNavigation");
    FrameRequestedNavigation event{reader.text("frameId"), reader.text("url")};
    return checked<PageEvent>(reader, std::move(event));
  }
  if (method == "Fetch.requestPaused") {
    FieldReader reader(params, "Fetch.requestPaused");
    RequestPaused event = read_request_paused(reader);
    return checked<PageEvent>(reader, std::move(event));
  }
  return PageEvent{};
}

std::string read_request_id(const Json& params) {
  // find is used only on an object; for any other value end() stands for absent, so the test below
  // gives "".
  auto id = params.is_object() ? params.find("requestId") : params.end();
  return id != params.end() && id->is_string() ? id->get<std::string>() : std::string();
}

sigmo::Result<std::string, Malformed> read_attached_session(const Reply& reply) {
  // A failed attach is answered "" and not a fault, the same value as a reply without sessionId.
  if (reply.failed) {
    return std::string();
  }
  FieldReader reader(reply.value, "Target.attachToTarget reply");
  std::string session = reader.text("sessionId");
  return checked<std::string>(reader, std::move(session));
}

sigmo::Result<int, Malformed> read_window_id(const Reply& reply) {
  // A failed command is answered 0 without reading its error object.
  if (reply.failed) {
    return 0;
  }
  FieldReader reader(reply.value, "Browser.getWindowForTarget reply");
  int window = reader.integer("windowId");
  return checked<int>(reader, window);
}

sigmo::Result<std::string, Malformed> read_navigation_error(const Reply& reply) {
  // The error object's message is the load error; one without a message still reports
  // "net::ERR_FAILED", so a failed navigation never reads as "".
  if (reply.failed) {
    FieldReader reader(reply.value, "Page.navigate error");
    std::string text = reader.has("message") ? reader.text("message") : "net::ERR_FAILED";
    return checked<std::string>(reader, std::move(text));
  }
  FieldReader reader(reply.value, "Page.navigate reply");
  // A reply without errorText gives "", which means the page loads.
  std::string text = reader.text("errorText");
  return checked<std::string>(reader, std::move(text));
}

} // namespace cef_engine
