// The view part every delegate of ours shares: sizes and view changes left to the engine, each
// engine argument released. A delegate fills these first and then sets what it answers itself.
#pragma once

#include "cef_api/cef_api.h"

namespace runtime {

void fill_default_view_slots(cef_view_delegate_t& view);

} // namespace runtime
