// The life-span handler of one browser (`LifeSpanHandler`, a `cef_life_span_handler_t`): popups go
// to the framework's popup decider; a new browser that is not a popup gets its crash observer and
// its initial navigation watchdog; a closing browser winds its crash observer down and leaves the
// window table, ending its window when it was the window's own browser or its last web view.
//
// The engine calls the slots on its UI thread. The payload is fixed when built; the window table
// in the state is locked by the close handling, never across a call into the engine or the
// framework.
#pragma once

#include "runtime/cef_impl/client_handler.h"

#include "cef_api/cef_api.h"

namespace runtime {

cef_life_span_handler_t* make_life_span_handler(const ClientPayload& client);

} // namespace runtime
