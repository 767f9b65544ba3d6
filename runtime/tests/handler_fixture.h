// Slot-level tests of the runtime's handler objects, driven the way the engine drives them: a
// getter of the client, a slot call that hands over one reference per object argument (taken
// from the engine's stand-alone objects), then the release of the handler. Every test ends with
// the engine's ledger at zero and no handler block of the runtime alive.
#pragma once

#include "runtime/cef_impl/client_handler.h"
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/lib/shared_state.h"

#include "cef_sim/control.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace runtime::testing_support {

// A new reference for a slot to take over.
template <class T> T* give(const EngineRef<T>& object) {
  return object.reference_for_engine();
}

template <class T> EngineRef<T> adopt(T* object) {
  return EngineRef<T>::adopt(object);
}

// An engine string borrowed over UTF-16 text that need not be well-formed (a lone surrogate, as
// a page can make one); `text` outlives it.
inline cef_string_t borrowed_string(const std::u16string& text) {
  return cef_string_t{const_cast<char16_t*>(text.data()), text.size(), nullptr};
}

// Calls made on a stand-alone object since it was made.
std::vector<std::string> calls_on(const void* object);
// How often `call` appears among them.
std::size_t count_calls(const void* object, const std::string& call);

class HandlerTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A stand-alone browser, ended before the ledger is checked.
  EngineRef<cef_browser_t> browser(cef_sim::BrowserSpec spec = {});
  // The client of a web view of window 1 with the custom protocols "wendra" and "ipc" over http.
  ClientPayload client_payload() const;

  // Expects `call` to leave every engine count as it was: each reference it handed over
  // released exactly once, nothing made that outlives it.
  void expect_balanced(const std::function<void()>& call, const std::string& what);

  SharedRuntimeState state_;
  // The tags of the events the application received, in order.
  std::vector<std::size_t> events_;
  std::vector<cef_browser_t*> made_browsers_;
};

} // namespace runtime::testing_support
