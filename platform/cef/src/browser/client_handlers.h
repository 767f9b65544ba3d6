// Handler delivery: for each event the client's handler is asked afresh and released right
// after the call; the engine never caches one. A null handler means the engine's default.
#pragma once

#include "browser/browser_state.h"
#include "core/runtime_ref.h"

namespace cef_engine {

template <class H, class Fn>
void with_handler(const BrowserState& b, H* (*cef_client_t::*getter)(cef_client_t*),
                  const char* getter_name, Fn&& call) {
  cef_client_t* client = b.client.get();
  if (client == nullptr) {
    return;
  }
  Held<H> handler = Held<H>::take_over(call_slot(client, getter, getter_name, {}), getter_name);
  if (handler) {
    call(handler.get());
  }
}

template <class Fn> void with_request_handler(const BrowserState& b, Fn&& call) {
  with_handler(b, &cef_client_t::get_request_handler, "get_request_handler",
               std::forward<Fn>(call));
}
template <class Fn> void with_load_handler(const BrowserState& b, Fn&& call) {
  with_handler(b, &cef_client_t::get_load_handler, "get_load_handler", std::forward<Fn>(call));
}
template <class Fn> void with_display_handler(const BrowserState& b, Fn&& call) {
  with_handler(b, &cef_client_t::get_display_handler, "get_display_handler",
               std::forward<Fn>(call));
}

} // namespace cef_engine
