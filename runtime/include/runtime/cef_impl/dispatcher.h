// The UI thread's message dispatcher: runs one `UiMessage`. UI thread only.
#pragma once

#include "runtime/lib/shared_state.h"
#include "runtime/lib/ui_message.h"

namespace runtime {

void dispatch_ui_message(const SharedRuntimeState& state, UiMessage message);

} // namespace runtime
