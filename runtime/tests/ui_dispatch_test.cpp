// The UI message dispatcher's window and web-view arms: what reaches the UI thread and how a
// request for something the table does not hold is answered.
#include "engine_fixture.h"
#include "window_fixture.h"
#include "window_loop.h"

#include "runtime/cef_impl/window_requests.h"
#include "runtime/cef_impl/window_table.h"
#include "runtime/lib/posting.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>

#include <memory>
#include <thread>

namespace runtime {
namespace {

using testing_support::EngineTest;
using testing_support::LoopScript;
using testing_support::run_loop_script;
using wendra::RuntimeError;

// Fixture whose helper starts the runtime from `start_args()` and runs its loop until the asker's
// thread posts an exit request.
class UiDispatch : public EngineTest {
protected:
  // Runs `asker` on another thread once the loop runs; the loop ends when it is done.
  void ask_from_another_thread(std::function<void(const UiDispatchHandle&)> asker) {
    std::vector<std::string> log;
    std::thread other;
    // `done` is set after `asker` returns and before the exit request is posted, so the check
    // after `join` shows the asker ran to its end before the loop was told to stop.
    std::atomic<bool> done{false};
    run_loop_script(init_cef_runtime(start_args()), LoopScript{[&](const UiDispatchHandle& handle) {
                      // The thread copies `handle` and takes the rest by reference; those locals
                      // stay valid because `run_loop_script` blocks until the loop ends and the
                      // thread is joined before the function returns.
                      other = std::thread([&, handle] {
                        asker(handle);
                        done.store(true);
                        (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{0}});
                      });
                    }},
                    log);
    // Joined after the loop has ended, since the thread's own exit request is what ends it.
    other.join();
    EXPECT_TRUE(done.load());
  }
};

// Builds a `ToWindow` message whose request of kind `Kind` carries the reply end, posts it through
// `ask_ui_thread` and returns the answer; `Kind` must be constructible from a `ReplyTo<T>`.
template <class T, class Kind>
Reply<T> ask_window(const UiDispatchHandle& handle, std::uint32_t id) {
  return ask_ui_thread<T>(handle, [id](ReplyTo<T> reply) {
    return UiMessage{UiMessage::ToWindow{id, WindowRequest{Kind{std::move(reply)}}}};
  });
}

// No window with id 5 is ever opened, so every window and web-view query here targets something
// the table does not hold.
TEST_F(UiDispatch, QueriesForAWindowThatIsNotThereAnswerFailedToSend) {
  ask_from_another_thread([](const UiDispatchHandle& handle) {
    const RuntimeError missing = RuntimeError::failed_to_send_message();
    EXPECT_EQ((ask_window<double, WindowRequest::ScaleFactor>(handle, 5).error()), missing);
    EXPECT_EQ((ask_window<std::string, WindowRequest::Title>(handle, 5).error()), missing);
    EXPECT_EQ((ask_window<wendra::WindowTheme, WindowRequest::Theme>(handle, 5).error()), missing);

    // The native handle is asked through a bare reply channel: a missing window answers it with a
    // successful `HandleUnavailable` value, not with an error.
    auto [sender, receiver] = sigmo::make_reply_channel<wendra::NativeHandleResult>();
    ASSERT_TRUE(post_to_ui_thread(
                    handle, UiMessage{UiMessage::ToWindow{
                                5, WindowRequest{WindowRequest::NativeHandle{std::move(sender)}}}})
                    .ok());
    auto handle_answer = receiver.recv();
    ASSERT_TRUE(handle_answer.ok());
    EXPECT_TRUE(std::holds_alternative<wendra::HandleUnavailable>(handle_answer.value()));

    // Window 5, web view 6: neither exists, so web-view queries get the same failed-to-send error
    // as window queries.
    auto can_go_back = ask_ui_thread<bool>(handle, [](ReplyTo<bool> reply) {
      return UiMessage{UiMessage::ToWebview{
          5, 6, WebviewRequest{WebviewRequest::CanHistoryBack{std::move(reply)}}}};
    });
    EXPECT_EQ(can_go_back.error(), missing);
    auto reparent = ask_ui_thread<void>(handle, [](ReplyTo<void> reply) {
      return UiMessage{UiMessage::ToWebview{
          5, 6, WebviewRequest{WebviewRequest::Reparent{7, std::move(reply)}}}};
    });
    EXPECT_EQ(reparent.error(), missing);
  });
}

// Each callable below holds a copy of `alive`; once the local owner is reset, the weak pointer
// expires only when all three callables have been destroyed.
TEST_F(UiDispatch, CallablesThatReachNoTargetAreReleasedUncalled) {
  auto alive = std::make_shared<int>(0);
  bool called = false;
  ask_from_another_thread([&](const UiDispatchHandle& handle) {
    std::weak_ptr<int> watch = alive;
    // `ASSERT_TRUE` inside this lambda ends only the lambda, not the asker.
    auto posted = [&](UiMessage message) {
      ASSERT_TRUE(post_to_ui_thread(handle, std::move(message)).ok());
    };
    // Posted before any window is opened, so neither message reaches a target.
    posted(UiMessage{UiMessage::ToWebview{
        1, 2, WebviewRequest{WebviewRequest::WithBrowser{[&called, keep = alive](BrowserHandle) {
          called = true;
        }}}}});
    posted(UiMessage{UiMessage::ToWindow{
        1, WindowRequest{WindowRequest::AddNoticeListener{
               3, [&called, keep = alive](const wendra::WindowNotice&) { called = true; }}}}});
    // The window is created; its hook is released uncalled.
    UiMessage::OpenWindow open;
    open.spec.label = "main";
    open.creation_hook = [&called, keep = alive] { called = true; };
    posted(UiMessage{std::move(open)});
    // After this reset, the copies held by the posted callables are the only owners left.
    alive.reset();
    // The UI thread dispatches them in order; a query after them returns once they ran.
    (void)ask_window<bool, WindowRequest::IsEnabled>(handle, 1);
    // The query on window 1 has already been answered, so every earlier message has been
    // dispatched and any callable still held would keep `watch` alive.
    EXPECT_TRUE(watch.expired());
  });
  // Checked after the loop and its thread have ended, so no late call can follow.
  EXPECT_FALSE(called);
}

// Pins the kind numbers at the start, at a few points in the middle and at the end of each request
// list; adding or reordering a kind shifts these values.
TEST(RequestKinds, NumbersAreTheTablesOrder) {
  EXPECT_EQ((WindowRequest{WindowRequest::Close{}}.number()), 0u);
  EXPECT_EQ((WindowRequest{WindowRequest::NativeHandle{}}.number()), 26u);
  EXPECT_EQ((WindowRequest{WindowRequest::SetBadgeCount{}}.number()), 63u);
  EXPECT_EQ((WindowRequest{WindowRequest::StartResizeDragging{}}.number()), 71u);
  EXPECT_EQ((WebviewRequest{WebviewRequest::Reparent{}}.number()), 20u);
  EXPECT_EQ((WebviewRequest{WebviewRequest::WithBrowser{}}.number()), 30u);
  // `UiMessage::kind` has eight alternatives, and `ToWebview` is the fifth of them (index 4).
  EXPECT_EQ(std::variant_size_v<decltype(UiMessage::kind)>, 8u);
  EXPECT_EQ(
      (UiMessage{UiMessage::ToWebview{1, 2, WebviewRequest{WebviewRequest::Print{}}}}.kind.index()),
      4u);
}

} // namespace
} // namespace runtime
