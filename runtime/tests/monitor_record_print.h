// Readable failures for monitor records: their fields instead of their bytes.
#pragma once

#include "wendra/window_values.h"

#include <ostream>
#include <string>

namespace wendra {

inline void PrintTo(const MonitorRecord& m, std::ostream* out) {
  *out << "{size " << m.size.width << "x" << m.size.height << ", position " << m.position.x << ","
       << m.position.y << ", work area " << m.work_area.position.x << "," << m.work_area.position.y
       << " " << m.work_area.size.width << "x" << m.work_area.size.height << ", scale "
       << m.scale_factor << (m.name ? ", name " + *m.name : std::string()) << "}";
}

} // namespace wendra
