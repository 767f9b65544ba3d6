// Requests Chromium pauses (Fetch domain): every document, for the runtime's navigation filter,
// and everything of the app's own "<name>.localhost" hosts. Each goes from the pipe's reader
// thread through the core's resource pipeline, so the runtime's handlers and scheme handler
// factories serve it on the I/O thread, which answers Chromium; what none of them takes continues
// to Chromium's own loading. Only a document the page itself navigates to visits the UI thread
// first, for on_before_browse. Every paused request is answered, or Chromium waits for it
// forever: one the core lets go of unanswered (see OwedAnswer) is failed "Aborted".
#include "content/backend_choice.h"
#include "content/chromium/chromium_backend.h"

#include "core/posting.h"

#include <lib/base64.h>
#include <lib/url.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unistd.h>

namespace cef_engine {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string encode_base64(const std::string& text) {
  return sigmo::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// What a paused request is for, by Fetch's resource type. A document is a frame's; which frame's
// only the page can tell (on_request_paused), so it is taken for a child frame's here.
cef_resource_type_t resource_type_of(const std::string& type) {
  static const std::map<std::string, cef_resource_type_t, std::less<>> types = {
      {"Document", RT_SUB_FRAME},
      {"Stylesheet", RT_STYLESHEET},
      {"Script", RT_SCRIPT},
      {"Image", RT_IMAGE},
      {"Font", RT_FONT_RESOURCE},
      {"Media", RT_MEDIA},
      {"XHR", RT_XHR},
      {"Fetch", RT_XHR},
      {"Ping", RT_PING},
      {"CSPViolationReport", RT_CSP_REPORT},
      {"Prefetch", RT_PREFETCH}};
  auto found = types.find(type);
  return found == types.end() ? RT_SUB_RESOURCE : found->second;
}

RequestData request_from(const RequestPaused& paused) {
  RequestData data;
  data.url = paused.url;
  data.method = paused.method;
  data.headers = paused.headers;
  if (paused.body) {
    std::vector<PostElement> elements;
    for (const std::optional<std::string>& part : *paused.body) {
      PostElement element;
      if (part) {
        element.bytes = *part;
      } else {
        element.type = PDE_TYPE_EMPTY;
        data.body_incomplete = true;
      }
      elements.push_back(std::move(element));
    }
    data.post = std::move(elements);
  }
  data.is_navigation = paused.resource_type == "Document";
  data.resource_type = resource_type_of(paused.resource_type);
  return data;
}

// Fetch's name for a load error.
std::string error_reason(int error) {
  switch (error) {
  case ERR_ABORTED:
    return "Aborted";
  case ERR_CONNECTION_REFUSED:
    return "ConnectionRefused";
  case ERR_NAME_NOT_RESOLVED:
    return "NameNotResolved";
  default:
    return "Failed";
  }
}

Json response_headers(const FetchResult& result) {
  Json headers = Json::array();
  bool has_type = false;
  for (const auto& [name, value] : result.headers) {
    has_type = has_type || lower(name) == "content-type";
    headers.push_back({{"name", name}, {"value", value}});
  }
  if (!has_type && !result.mime_type.empty()) {
    headers.push_back({{"name", "Content-Type"}, {"value", result.mime_type}});
  }
  return headers;
}

// Said once: a handler's request failed because its body holds a part Chromium keeps to itself.
void say_body_incomplete() {
  static std::once_flag said;
  std::call_once(said, [] {
    const std::string line = "cef: failed a request a handler would serve: Chromium does not give "
                             "every part of its body (a file of a form, or a stream)\n";
    ssize_t written = ::write(2, line.data(), line.size());
    (void)written;
  });
}

// The origin of an app host ("<name>.localhost"), or "" for any other URL.
std::string app_origin(const std::string& url) {
  auto parsed = sigmo::Url::parse(url);
  if (!parsed || !parsed.value().host().ends_with(".localhost")) {
    return {};
  }
  return parsed.value().origin().serialize();
}

// A paused request's answer, owed to Chromium until given. Every road the request takes holds
// it, and the road that answers claims it first. Should the last holder go unclaimed, the core let
// go of the request without an answer: it cancelled it (a new document, a closed browser, a dead
// renderer) or dropped it unrun (a closing browser, the shutdown, a task that never ran); the
// request then fails "Aborted". Any thread.
class OwedAnswer {
public:
  explicit OwedAnswer(std::function<void()> fail) : fail_(std::move(fail)) {}
  OwedAnswer(const OwedAnswer&) = delete;
  OwedAnswer& operator=(const OwedAnswer&) = delete;
  ~OwedAnswer() { abort(); }

  // True for the first caller only, who then answers.
  bool claim() { return !claimed_.exchange(true); }
  // Fails the request "Aborted", unless its answer was claimed.
  void abort() {
    if (claim()) {
      fail_();
    }
  }

private:
  std::atomic<bool> claimed_{false};
  std::function<void()> fail_;
};

} // namespace

void ChromiumBackend::on_request_paused(const PageRef& page, const RequestPaused& paused) {
  const std::string& request_id = paused.request_id;
  auto owed = std::make_shared<OwedAnswer>([this, page, request_id] {
    page_command(page, "Fetch.failRequest",
                 {{"requestId", request_id}, {"errorReason", "Aborted"}});
  });
  RequestData request = request_from(paused);
  FrameRef frame;
  bool main_document = false;
  bool core_started = false;
  {
    MutexLock lock(mutex_);
    frame = page->main_frame;
    main_document = request.is_navigation && paused.frame_id == page->target_id;
    if (main_document) {
      core_started = std::exchange(page->core_navigation_pending, false);
    }
  }
  if (!frame) {
    owed->abort();
    return;
  }
  // A child frame's requests are served with its page's main frame, as the backend tracks no
  // child frames; the request's type still tells a child frame's document from the page's own.
  request.is_navigation = main_document;
  if (main_document) {
    request.resource_type = RT_MAIN_FRAME;
  }
  // To the core's I/O thread, which answers Chromium from there; a request the core lets go of
  // unanswered is failed as `owed` goes.
  auto run = [this, page, frame, request_id, main_document, owed](RequestData data) {
    std::uint64_t navigation = frame_navigation(frame);
    FetchOptions options;
    options.pass_through = true;
    bool incomplete = data.body_incomplete;
    content_core().fetch(
        frame, std::move(data), options,
        [this, page, request_id, main_document, navigation, incomplete, owed](FetchResult result) {
          if (!owed->claim()) {
            return;
          }
          if (incomplete && result.error == ERR_FAILED) {
            say_body_incomplete();
          }
          answer_request(page, request_id, main_document, navigation, std::move(result));
        });
  };
  if (main_document && !core_started) {
    // A navigation the page began: the runtime's filter decides first. What then goes is the
    // page's own request (a form's method, headers and body), not the one the core makes up for
    // the URL.
    std::string url = request.url;
    content_core().navigation_started(
        frame, url, TT_LINK, true,
        [owed, run, request = std::move(request)](std::optional<RequestData> decided) mutable {
          if (!decided) {
            owed->abort();
            return;
          }
          run(std::move(request));
        });
    return;
  }
  run(std::move(request));
}

// An event whose message could not be read whole (protocol_session.h): a paused request among
// them is failed at once, or Chromium keeps it paused for ever. Any other is lost.
void ChromiumBackend::on_unreadable_event(const ConnectionRef& connection,
                                          const MessageOutline& outline) {
  if (outline.method == "Fetch.requestPaused") {
    fail_paused_request(connection, outline.session, outline.request_id, "Failed");
  }
}

// A paused request no page of the backend serves (its message unreadable, or its browser closed):
// it fails at once. Without its id or session there is nothing to address.
void ChromiumBackend::fail_paused_request(const ConnectionRef& connection,
                                          const std::string& session, const std::string& request_id,
                                          const char* reason) {
  if (!session.empty() && !request_id.empty()) {
    connection->protocol.send("Fetch.failRequest",
                              {{"requestId", request_id}, {"errorReason", reason}}, session);
  }
}

void ChromiumBackend::answer_request(const PageRef& page, const std::string& request_id,
                                     bool main_document, std::uint64_t navigation,
                                     FetchResult result) {
  if (result.pass_through) {
    page_command(page, "Fetch.continueRequest", {{"requestId", request_id}});
    return;
  }
  if (result.stopped || result.error != 0) {
    int error = result.stopped ? ERR_ABORTED : result.error;
    FrameRef frame;
    if (main_document) {
      MutexLock lock(mutex_);
      page->failed_navigation = navigation;
      frame = page->main_frame;
    }
    if (frame && result.stopped) {
      content_core().load_stopped(frame);
    } else if (frame) {
      content_core().load_failed(frame, error, result.error_text, result.url);
    }
    page_command(page, "Fetch.failRequest",
                 {{"requestId", request_id}, {"errorReason", error_reason(error)}});
    return;
  }
  if (main_document) {
    MutexLock lock(mutex_);
    page->status = result.status;
  }
  Json fulfil = {{"requestId", request_id},
                 {"responseCode", result.status > 0 ? result.status : 200},
                 {"responseHeaders", response_headers(result)},
                 {"body", encode_base64(result.body)}};
  grant_loopback_then(page, result.url, [this, page, fulfil = std::move(fulfil)]() mutable {
    page_command(page, "Fetch.fulfillRequest", std::move(fulfil));
  });
}

// Chromium blocks a page's requests to loopback addresses (Local Network Access); a document of
// the application's own hosts may make them (its local engine), no other page.
void ChromiumBackend::grant_loopback_then(const PageRef& page, const std::string& url,
                                          std::function<void()> then) {
  std::string origin = app_origin(url);
  ConnectionRef connection;
  {
    MutexLock lock(mutex_);
    connection = page->connection;
    if (origin.empty() || !connection || !connection->granted_origins.insert(origin).second) {
      connection.reset();
    }
  }
  if (!connection) {
    then();
    return;
  }
  Json grant = {{"origin", origin}, {"permissions", Json::array({"loopbackNetwork"})}};
  if (!connection->protocol.send("Browser.grantPermissions", grant, {},
                                 [then](Reply) { then(); })) {
    then();
  }
}

} // namespace cef_engine
