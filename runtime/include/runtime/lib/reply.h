// The answer of a request that asks the UI thread for a value, and the sending end that carries
// it back. The request owns the sending end; the asking thread waits on the receiving end
// (`ask_ui_thread`). Dropping the sender unsent tells the asker that no answer comes.
#pragma once

#include "lib/channel.h"
#include "lib/result.h"
#include "wendra/runtime_error.h"

#include <type_traits>
#include <utility>

namespace runtime {

template <class T> using Reply = sigmo::Result<T, wendra::RuntimeError>;
template <class T> using ReplyTo = sigmo::ReplySender<Reply<T>>;

// Sends the value; an asker that is gone already is not an error, the value is dropped.
template <class T> void send_reply(const ReplyTo<T>& to, std::type_identity_t<Reply<T>> answer) {
  (void)to.send(std::move(answer));
}

// The answer for a window or web view that does not exist.
template <class T> void send_missing(const ReplyTo<T>& to) {
  (void)to.send(Reply<T>(sigmo::Err{wendra::RuntimeError::failed_to_send_message()}));
}

} // namespace runtime
