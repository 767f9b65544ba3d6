// The content backend's choice, and the core side of the seam a backend calls.
#pragma once

#include "browser/content_backend.h"

#include <optional>
#include <string>

namespace cef_engine {

// The backend CEF_SIM_CONTENT_BACKEND names ("simulated" or "chromium"; unset, Chromium, or the
// simulated backend under test control), chosen at cef_initialize: the reason when it names none
// or the backend cannot run.
std::optional<std::string> choose_content_backend();
ContentCore& content_core();

} // namespace cef_engine
