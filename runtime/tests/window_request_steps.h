// Steps of the window-request tests: a request applied on the UI thread as the dispatcher
// applies it, a query's single answer, and the end of the windows a test opened. UI thread.
#pragma once

#include "runtime/cef_impl/window_requests.h"
#include "runtime/lib/shared_state.h"

#include "lib/channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

namespace runtime::testing_support {

template <class Sender> struct SentValue;
template <class T> struct SentValue<sigmo::ChannelSender<T>> { using type = T; };

inline void apply(const SharedRuntimeState& state, std::uint32_t window_id, WindowRequest request) {
  apply_window_request(state, window_id, std::move(request));
}

// Applies the query and answers what it sent: exactly one value, before the call returned.
template <class Kind>
auto query(const SharedRuntimeState& state, std::uint32_t window_id, Kind kind = {}) {
  using Answer = typename SentValue<decltype(kind.reply)>::type;
  auto [sender, receiver] = sigmo::make_reply_channel<Answer>();
  kind.reply = std::move(sender);
  apply(state, window_id, WindowRequest{std::move(kind)});
  auto first = receiver.try_recv();
  EXPECT_TRUE(first.ok()) << "no answer from the request";
  EXPECT_FALSE(receiver.try_recv().ok()) << "a second answer";
  return std::optional<Answer>(first.ok() ? std::optional<Answer>(std::move(first).value())
                                          : std::nullopt);
}

// Destroys the windows and waits until they are gone, so the run ends with the last of them.
void destroy_windows(const SharedRuntimeState& state, std::initializer_list<std::uint32_t> ids);

// Closes a browser window's browser as its user would and reports the window gone, as its
// life-span handler does.
void end_browser_window(const SharedRuntimeState& state, std::uint32_t id);

} // namespace runtime::testing_support
