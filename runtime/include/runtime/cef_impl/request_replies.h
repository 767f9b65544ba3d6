// Answering a request kind's reply channel as for a window or web view that does not exist: a kind
// with a `reply` member is answered `FailedToSendMessage` (the native-handle query: handle
// unavailable); any other kind is left as it is.
#pragma once

#include "runtime/lib/reply.h"

#include "wendra/window_values.h"

#include <type_traits>
#include <utility>

namespace runtime {

template <class Kind> void answer_kind_missing(Kind& kind) {
  if constexpr (requires { kind.reply; }) {
    using Sender = std::decay_t<decltype(kind.reply)>;
    if constexpr (std::is_same_v<Sender, sigmo::ReplySender<wendra::NativeHandleResult>>) {
      (void)kind.reply.send(wendra::NativeHandleResult{wendra::HandleUnavailable{}});
    } else {
      (void)kind.reply.send(sigmo::Err{wendra::RuntimeError::failed_to_send_message()});
    }
  }
}

} // namespace runtime
