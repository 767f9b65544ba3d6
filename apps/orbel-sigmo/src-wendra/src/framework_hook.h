// The shell's setup hook as the framework takes it: a callable that owns the bootstrap script
// and shows the framework's running application to `setup_hook` through `SetupApp`.
#pragma once

#include "wendra/app.h"

#include <string>

namespace orbel_sigmo {

// Called once by the framework, on the UI thread; the script goes with that call.
wendra::SetupHook framework_setup_hook(std::string bootstrap_script);

} // namespace orbel_sigmo
