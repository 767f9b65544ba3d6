// The load handler of one browser (`LoadHandler`, a `cef_load_handler_t`): tells the framework's
// load observer when the main frame starts and finishes a page, and runs the web view's
// initialization scripts in pages that finish with a status from 200 to 299 and did not come from
// the web view's own custom protocols (those carry the scripts in their HTML already).
//
// The engine calls the slots on its UI thread. The payload is fixed when built; no lock.
#pragma once

#include "runtime/cef_impl/script_with_hash.h"
#include "runtime/cef_impl/webview_callbacks.h"

#include "cef_api/cef_api.h"

#include <string>
#include <vector>

namespace runtime {

cef_load_handler_t* make_load_handler_object(ScriptList init_scripts,
                                             SharedLoadObserver load_observer,
                                             std::vector<std::string> custom_hosts,
                                             std::string custom_scheme);

} // namespace runtime
