// One table for the runtime's DevTools message observers. `on_dev_tools_message` answers 0 (not
// handled), so the engine goes on to split the message into a method result or an event; the
// other slots hand the browser to the kind's hooks and release it before returning.
//
// A kind is a class with a `Payload` type and three static hooks:
//   on_method_result(const Payload&, cef_browser_t*, int message_id, int success,
//                    const void* result, size_t result_size)
//   on_event(const Payload&, cef_browser_t*, const cef_string_t* method)
//   on_agent_detached(const Payload&, cef_browser_t*)
// The browser may be null and is borrowed for the hook's call.
//
// Threads: the engine calls the slots on its UI thread; the block's counting entries may run on
// any thread (handler_object.h).
#pragma once

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/lib/thread_identity.h"

#include "cef_api/cef_api.h"
#include "lib/fatal.h"

#include <cstddef>
#include <utility>

namespace runtime {

namespace dev_tools_observer_detail {

template <class Kind> using Payload = typename Kind::Payload;

// Opens the engine-callback scope, checks the thread and owns the browser reference for the slot.
class SlotEntry {
public:
  explicit SlotEntry(cef_browser_t* browser) : browser_(EngineRef<cef_browser_t>::adopt(browser)) {
    assert_ui_thread();
  }

private:
  sigmo::EngineCallbackScope scope_;
  EngineRef<cef_browser_t> browser_;
};

} // namespace dev_tools_observer_detail

// A new observer of `Kind` with one reference for the caller.
template <class Kind>
cef_dev_tools_message_observer_t* make_dev_tools_observer(typename Kind::Payload payload) {
  using P = typename Kind::Payload;
  using Entry = dev_tools_observer_detail::SlotEntry;
  cef_dev_tools_message_observer_t slots{};
  slots.on_dev_tools_message = [](cef_dev_tools_message_observer_t*, cef_browser_t* browser,
                                  const void*, std::size_t) noexcept -> int {
    Entry entry(browser);
    return 0;
  };
  slots.on_dev_tools_method_result = [](cef_dev_tools_message_observer_t* self,
                                        cef_browser_t* browser, int message_id, int success,
                                        const void* result, std::size_t result_size) noexcept {
    Entry entry(browser);
    Kind::on_method_result(payload_of<P>(self), browser, message_id, success, result, result_size);
  };
  slots.on_dev_tools_event = [](cef_dev_tools_message_observer_t* self, cef_browser_t* browser,
                                const cef_string_t* method, const void*, std::size_t) noexcept {
    Entry entry(browser);
    Kind::on_event(payload_of<P>(self), browser, method);
  };
  slots.on_dev_tools_agent_attached = [](cef_dev_tools_message_observer_t*,
                                         cef_browser_t* browser) noexcept { Entry entry(browser); };
  slots.on_dev_tools_agent_detached = [](cef_dev_tools_message_observer_t* self,
                                         cef_browser_t* browser) noexcept {
    Entry entry(browser);
    Kind::on_agent_detached(payload_of<P>(self), browser);
  };
  return make_handler(slots, std::move(payload));
}

} // namespace runtime
