// What the web-view operation tests share: windows made the way the framework asks for them
// (a Views window with a browser view, a native child browser added to it, a browser window),
// requests applied on the UI thread, and their answers read back.
#pragma once

#include "engine_fixture.h"
#include "window_loop.h"

#include "runtime/cef_impl/webview_requests.h"
#include "runtime/cef_impl/window_creation.h"
#include "runtime/lib/reply.h"

#include "lib/channel.h"
#include "wendra/pending.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runtime::testing_support {

inline constexpr const char* kStartPage = "http://wendra.localhost/index.html";

// A web view at the app's start page, served by the "wendra" protocol.
wendra::NewWebviewSpec app_webview(std::string label);
// A decorated Views window of 1100 x 740 (logical) with a browser view; a browser window when
// asked.
wendra::NewWindowSpec app_window(std::string label, bool browser_window = false);

// A native child browser added to the window at logical bounds; answers its web-view id.
std::uint32_t add_child(const UiDispatchHandle& handle, std::uint32_t window_id,
                        wendra::Rect bounds, bool auto_resize = false);

void apply(const UiDispatchHandle& handle, std::uint32_t window_id, std::uint32_t webview_id,
           WebviewRequest::Kind kind);

// The engine's pump until `done` holds (kept out of this header's includes).
bool cef_sim_pump_until(const std::function<bool()>& done);

// Applies the request made by `make` from a fresh reply channel and answers what came back,
// pumping the engine until it does; none when nothing came.
template <class T, class Make>
std::optional<Reply<T>> ask(const UiDispatchHandle& handle, std::uint32_t window_id,
                            std::uint32_t webview_id, Make make) {
  auto channel = sigmo::make_reply_channel<Reply<T>>();
  auto& answers = channel.second;
  apply(handle, window_id, webview_id, WebviewRequest::Kind{make(std::move(channel.first))});
  std::optional<Reply<T>> answer;
  auto take = [&] {
    auto got = answers.try_recv();
    if (got.ok()) {
      answer.emplace(std::move(got).value());
    }
    return answer.has_value();
  };
  if (!take()) {
    (void)cef_sim_pump_until(take);
  }
  return answer;
}

inline const wendra::RuntimeError kFailedToSend = wendra::RuntimeError::failed_to_send_message();

// The engine's browser behind a web view.
EngineRef<cef_browser_t> browser_of(const UiDispatchHandle& handle, std::uint32_t window_id,
                                    std::uint32_t webview_id);
bool page_loaded(cef_browser_t* browser, const std::string& url);

void post_exit(const UiDispatchHandle& handle);

// A run of the real loop with a window script; the log holds the window and exit events.
class WebviewOpsTest : public EngineTest {
protected:
  std::int32_t run(LoopScript::Start start) {
    return run_loop_script(init_cef_runtime(start_args()), LoopScript{std::move(start)}, log);
  }
  std::vector<std::string> log;
};

} // namespace runtime::testing_support
