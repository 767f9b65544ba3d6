// The DevTools target id of a web view's browser, for the web-view operation that asks for it. The
// engine answers "Target.getTargetInfo" through a DevTools message observer rather than to the call
// that sends it, so the first request registers the observer (`NativeTargetObserver`), sends the
// method and answers that no id is known yet; the answer is kept when it arrives (also one that
// arrives while the method is still being sent) and later requests answer it without asking again.
// "[wendra-cef] " lines trace each request sent and each answer taken.
//
// Threads: UI thread. The web view's `native_target_cell` is write-locked for the whole request,
// the DevTools call included; the lookup state's mutex never across an engine call.
#pragma once

#include "runtime/cef_impl/native_target_link.h"
#include "runtime/cef_impl/window_entry.h"

#include "cef_api/cef_api.h"

#include <cstdint>
#include <optional>
#include <string>

namespace runtime {

// The target id of the web view's browser when known; none otherwise, and for a web view without
// a valid browser. A new browser behind the web view starts a new lookup.
std::optional<std::string> native_target_id(const WebviewEntry& webview);

// The observer a lookup registers (`NativeTargetObserver`): it takes the answers and agent
// detachments of the browser `browser_id` into `state` and ignores those of any other browser.
// One reference for the caller.
cef_dev_tools_message_observer_t* make_native_target_observer(SharedNativeTargetState state,
                                                              std::int32_t browser_id);

// Registers a new lookup's observer on the browser; none without a host or when the engine
// refuses the observer. The browser is borrowed.
std::optional<NativeTargetLink> start_native_target_lookup(cef_browser_t* browser);

// The link's known target id, or none after sending "Target.getTargetInfo" when nothing was
// asked yet (or the last send was refused). The browser is borrowed.
std::optional<std::string> query_native_target_id(const NativeTargetLink& link,
                                                  cef_browser_t* browser);

} // namespace runtime
