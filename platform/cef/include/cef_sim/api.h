// What every test-control header stands on: the engine's C API and the export marker.
#pragma once

#include "cef_api/cef_api.h"

#define CEF_SIM_API __attribute__((visibility("default")))
