// The window-creation suites' fixture: the application's window "main" and its web view as the
// framework asks for them, display scales, lookups in the window table, and a test that runs the
// real loop on the simulated engine. Shared by the creation and the window-delegate suites.
#pragma once

#include "engine_fixture.h"
#include "window_fixture.h"
#include "window_loop.h"

#include "runtime/cef_impl/browser_settings.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/request_context.h"
#include "runtime/cef_impl/window_creation.h"
#include "runtime/cef_impl/window_delegate.h"
#include "runtime/cef_impl/window_notices.h"
#include "runtime/cef_impl/window_requests.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/posting.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace runtime::window_creation_testing {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::EngineTest;
using testing_support::LoopScript;
using testing_support::run_loop_script;
using testing_support::window_exists;
using wendra::WindowNotice;

// The engine's two ways of running a window's close callbacks: posted (as now), or inside the
// close call itself.
enum class CloseMode { Posted, Reentrant };

// Maps the suite's enum onto the simulator's setting. The exit test calls it before run, so the
// engine's close behaviour is fixed before any window starts closing.
inline void use_close_mode(CloseMode mode) {
  cef_sim::set_close_mode(mode == CloseMode::Reentrant ? cef_sim::CloseMode::Reentrant
                                                       : cef_sim::CloseMode::Posted);
}

// The page served for every request on the "wendra" scheme. The creation test reads it back from
// the simulated browser's documents once it has loaded.
inline const std::string kPage = "<!DOCTYPE html><html><head><title>Orbel Sigmo</title></head>"
                                 "<body><p>page</p></body></html>";

// Builds a status-200 text/html response whose body is the string's bytes copied one for one. The
// value() calls unwrap the results of building the status and appending the header.
inline sigmo::HttpResponse html(std::string body) {
  sigmo::HttpResponse response;
  response.status = sigmo::StatusCode::from(200).value();
  (void)response.headers.append("Content-Type", "text/html").value();
  response.body = sigmo::HttpBody(std::vector<std::uint8_t>(body.begin(), body.end()));
  return response;
}

// Each scheme gives the same canned answer whatever the path or request. "ipc" also answers as
// text/html, with body "{}". The request-context test expects one registration per key of this
// map, on the web view's scheme.
inline std::map<std::string, wendra::ProtocolHandler> app_protocols() {
  std::map<std::string, wendra::ProtocolHandler> protocols;
  protocols["wendra"] = [](std::string, sigmo::HttpRequest, wendra::ProtocolResponder responder) {
    std::move(responder)(html(kPage));
  };
  protocols["ipc"] = [](std::string, sigmo::HttpRequest, wendra::ProtocolResponder responder) {
    std::move(responder)(html("{}"));
  };
  return protocols;
}

// The start URL is on the wendra.localhost host, so the "wendra" handler above answers it. The
// single initialization script is what the creation test later finds injected into the loaded
// page.
inline wendra::NewWebviewSpec app_webview(std::string label = "main") {
  wendra::NewWebviewSpec webview;
  webview.label = std::move(label);
  webview.url = "http://wendra.localhost/index.html";
  webview.protocols = app_protocols();
  webview.attributes.initialization_scripts = {{"window.__INIT__ = 1;", true}};
  return webview;
}

// The vector is static so the span that main_window stores in its icon still points at live bytes
// after main_window returns. It holds 16 × 16 × 4 = 1024 bytes, all 0x7f.
inline const std::vector<std::uint8_t>& icon_pixels() {
  static const std::vector<std::uint8_t> pixels(16 * 16 * 4, 0x7f);
  return pixels;
}

// Window "main" as the framework asks for it.
inline wendra::NewWindowSpec main_window() {
  // center is false and no position is set, so the creation test expects neither set_position nor
  // center_window in the call trace.
  wendra::NewWindowSpec spec;
  spec.label = "main";
  spec.attributes.title = "Orbel Sigmo";
  spec.attributes.inner_size = wendra::LogicalSize{1100, 740};
  spec.attributes.center = false;
  spec.attributes.resizable = true;
  spec.attributes.decorations = true;
  spec.attributes.visible = true;
  spec.attributes.icon = wendra::Icon{std::span<const std::uint8_t>(icon_pixels()), 16, 16};
  spec.webview = app_webview();
  return spec;
}

// Replaces the simulator's displays with a single 1920 × 1080 display whose work area is 40 pixels
// shorter, at the given scale. Tests call it before run so creation already sees that scale.
inline void set_scale(float scale) {
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, scale, true}});
}

inline const WindowEntry* entry_of(const WindowTable& table, std::uint32_t id) {
  return find_window(table, id);
}

// Reads under the table's read lock and returns an empty reference when no window has this id.
inline EngineRef<cef_window_t> engine_window(const SharedRuntimeState& state, std::uint32_t id) {
  return state.windows.with_read([&](const WindowTable& table) {
    const WindowEntry* window = entry_of(table, id);
    return window ? window->cef_window() : EngineRef<cef_window_t>{};
  });
}

// Returns a copy of the entries so callers can inspect them after the lock is released. An unknown
// id gives an empty vector, which the tests' size assertions then catch.
inline std::vector<WebviewEntry> webviews_of(const SharedRuntimeState& state, std::uint32_t id) {
  return state.windows.with_read([&](const WindowTable& table) {
    const WindowEntry* window = entry_of(table, id);
    return window ? window->webviews : std::vector<WebviewEntry>{};
  });
}

// The post's result is dropped. The loop's exit code becomes code, which the exit test checks as
// 3.
inline void post_exit(const UiDispatchHandle& handle, std::int32_t code = 0) {
  (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{code}});
}

// True once any document the browser has at exactly this URL reports status 200. It serves as the
// predicate for pump_until.
inline bool page_loaded(cef_browser_t* browser, const std::string& url) {
  for (const cef_sim::DocumentRecord& document : cef_sim::documents(browser)) {
    if (document.url == url && document.status == 200) {
      return true;
    }
  }
  return false;
}

class WindowCreation : public EngineTest {
protected:
  // Starts the runtime with the fixture's start arguments and runs the script inside the real
  // loop. It returns the loop's exit code and appends loop events to log.
  std::int32_t run(LoopScript script) {
    return run_loop_script(init_cef_runtime(start_args()), std::move(script), log);
  }
  // Loop event names in order, such as "ExitAsked" and "Exit", for tests that check how the loop
  // ended.
  std::vector<std::string> log;
};

} // namespace runtime::window_creation_testing
