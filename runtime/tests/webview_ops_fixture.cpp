/*
 * Builds the web-view and window specs that the web-view operation tests open, and posts child web
 * views and exit requests to the UI thread. It also applies web-view requests to the shared state
 * and reads back the engine browser and the documents it loaded. app_window builds on app_webview,
 * so the main web view of every window gets the same start page and "wendra" protocol handler.
 * add_child draws its id before posting, so the caller holds the id while the open is still
 * queued.
 */
#include "webview_ops_fixture.h"

#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/posting.h"

#include "cef_sim/control.h"

#include <map>
#include <utility>

namespace runtime::testing_support {
namespace {

// Builds a 200 response with a text/html content type whose body is the bytes of the given string;
// the status and the header append are unwrapped with value().
sigmo::HttpResponse html(std::string body) {
  sigmo::HttpResponse response;
  response.status = sigmo::StatusCode::from(200).value();
  (void)response.headers.append("Content-Type", "text/html").value();
  response.body = sigmo::HttpBody(std::vector<std::uint8_t>(body.begin(), body.end()));
  return response;
}

} // namespace

wendra::NewWebviewSpec app_webview(std::string label) {
  wendra::NewWebviewSpec webview;
  webview.label = std::move(label);
  webview.url = kStartPage;
  // The handler ignores the URL and the request and answers every request on the scheme with the
  // same small page, so any navigation under it loads.
  webview.protocols["wendra"] = [](std::string, sigmo::HttpRequest,
                                   wendra::ProtocolResponder responder) {
    std::move(responder)(html("<!DOCTYPE html><title>page</title><p>page</p>"));
  };
  return webview;
}

wendra::NewWindowSpec app_window(std::string label, bool browser_window) {
  wendra::NewWindowSpec spec;
  // The label is copied here before it is moved into the web view below; swapping the two lines
  // would leave spec.label holding a moved-from string.
  spec.label = label;
  spec.attributes.inner_size = wendra::LogicalSize{1100, 740};
  spec.attributes.decorations = true;
  spec.attributes.visible = true;
  spec.attributes.browser_window = browser_window;
  spec.webview = app_webview(std::move(label));
  return spec;
}

std::uint32_t add_child(const UiDispatchHandle& handle, std::uint32_t window_id,
                        wendra::Rect bounds, bool auto_resize) {
  wendra::NewWebviewSpec child = app_webview("child");
  child.attributes.bounds = bounds;
  child.attributes.auto_resize = auto_resize;
  // The id is drawn here rather than on the UI thread, so it can be returned at once while the
  // OpenWebview message still waits; the post's result is discarded.
  const std::uint32_t id = handle.state.next_webview_id.draw();
  (void)post_to_ui_thread(handle,
                          UiMessage{UiMessage::OpenWebview{std::move(child), window_id, id}});
  return id;
}

void apply(const UiDispatchHandle& handle, std::uint32_t window_id, std::uint32_t webview_id,
           WebviewRequest::Kind kind) {
  // Calls apply_webview_request on the handle's shared state directly instead of posting a
  // message.
  apply_webview_request(handle.state, window_id, webview_id, WebviewRequest{std::move(kind)});
}

bool cef_sim_pump_until(const std::function<bool()>& done) {
  return cef_sim::pump_until(done);
}

EngineRef<cef_browser_t> browser_of(const UiDispatchHandle& handle, std::uint32_t window_id,
                                    std::uint32_t webview_id) {
  std::optional<WebviewEntry> entry = read_webview_entry(handle.state, window_id, webview_id);
  // A window or web view missing from the table gives an empty reference rather than an error.
  return entry ? entry->browser() : EngineRef<cef_browser_t>{};
}

bool page_loaded(cef_browser_t* browser, const std::string& url) {
  for (const cef_sim::DocumentRecord& document : cef_sim::documents(browser)) {
    // Only a document at exactly this URL that ended with status 200 counts; a failed load of the
    // same URL does not.
    if (document.url == url && document.status == 200) {
      return true;
    }
  }
  return false;
}

void post_exit(const UiDispatchHandle& handle) {
  (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
}

} // namespace runtime::testing_support
