// The permission handler of one browser (`PermissionHandler`, a `cef_permission_handler_t`). Only
// the web view's own pages (an origin under the web view's custom-protocol scheme on one of its
// custom-protocol hosts) get what they ask for: every permission prompt is accepted, and a media
// request that includes microphone or camera capture is granted in full. Any other origin is
// refused: its prompts get the engine's deny result and its media requests no permission at all. UI
// thread; the payload is fixed when built.
#pragma once

#include "cef_api/cef_api.h"

#include <string>
#include <vector>

namespace runtime {

cef_permission_handler_t* make_permission_handler(std::vector<std::string> custom_hosts,
                                                  std::string custom_scheme);

} // namespace runtime
