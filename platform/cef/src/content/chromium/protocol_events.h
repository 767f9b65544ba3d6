// The events and replies the Chromium backend acts on, each read whole and checked before the
// backend acts (protocol_fields.h): a member of another type than the protocol gives it makes the
// message Malformed, an absent one takes the value the backend has always taken for it.
#pragma once

#include "content/chromium/protocol_fields.h"
#include "content/chromium/protocol_session.h"

#include "lib/result.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace cef_engine {

// Events of the browser's own session.
struct TargetCreated {
  std::string target_id;
  std::string type;
  bool attached = false; // some client (the backend or another) is attached to it
  std::string url;
  friend bool operator==(const TargetCreated&, const TargetCreated&) = default;
};
struct TargetDestroyed {
  std::string target_id;
  friend bool operator==(const TargetDestroyed&, const TargetDestroyed&) = default;
};
struct TargetCrashed {
  std::string target_id;
  std::string status;
  int error_code = 0;
  friend bool operator==(const TargetCrashed&, const TargetCrashed&) = default;
};
// std::monostate: an event the backend does not act on.
using BrowserEvent = std::variant<std::monostate, TargetCreated, TargetDestroyed, TargetCrashed>;

// Events of a page's own session.
struct FrameNavigated {
  std::string url; // with its fragment
  // Neither a child frame nor the error page of a load already reported failed.
  bool main_document = true;
  friend bool operator==(const FrameNavigated&, const FrameNavigated&) = default;
};
struct BindingCalled {
  std::string name;
  std::string payload;
  friend bool operator==(const BindingCalled&, const BindingCalled&) = default;
};
struct LoadEventFired {
  friend bool operator==(const LoadEventFired&, const LoadEventFired&) = default;
};
struct NavigatedWithinDocument {
  std::string frame_id;
  std::string url;
  friend bool operator==(const NavigatedWithinDocument&, const NavigatedWithinDocument&) = default;
};
struct FrameRequestedNavigation {
  std::string frame_id;
  std::string url;
  friend bool operator==(const FrameRequestedNavigation&,
                         const FrameRequestedNavigation&) = default;
};
struct RequestPaused {
  std::string request_id;
  std::string frame_id;
  std::string resource_type;
  std::string url; // with its fragment
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  // The body part by part, each part's exact bytes as the page sent them, or none for a part
  // whose bytes Chromium does not give (a file of a form, a stream). Absent without a body; a body
  // Chromium tells of without its parts (hasPostData, postData alone) is one part not given.
  std::optional<std::vector<std::optional<std::string>>> body;
  friend bool operator==(const RequestPaused&, const RequestPaused&) = default;
};
using PageEvent = std::variant<std::monostate, FrameNavigated, BindingCalled, LoadEventFired,
                               NavigatedWithinDocument, FrameRequestedNavigation, RequestPaused>;

sigmo::Result<BrowserEvent, Malformed> read_browser_event(const std::string& method,
                                                          const Json& params);
sigmo::Result<PageEvent, Malformed> read_page_event(const std::string& method, const Json& params);
// The "requestId" of a paused request's params, whatever else they hold; "" when it is no string.
std::string read_request_id(const Json& params);

// Target.attachToTarget: the session made; "" when the attach failed or named no session.
sigmo::Result<std::string, Malformed> read_attached_session(const Reply& reply);
// Browser.getWindowForTarget: the window's id; 0 when the command failed.
sigmo::Result<int, Malformed> read_window_id(const Reply& reply);
// Page.navigate: the load error Chromium names ("net::ERR_..."); "" when the page loads.
sigmo::Result<std::string, Malformed> read_navigation_error(const Reply& reply);

} // namespace cef_engine
