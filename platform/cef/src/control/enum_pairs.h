// The pairing of an enum of test control's with the engine's own enum of the same meaning: one
// table a type, read both ways. Any thread (tables are constant).
#pragma once

#include "core/ledger.h"

#include <array>
#include <cstddef>
#include <utility>

namespace cef_engine {

template <class Engine, class Control, std::size_t N> struct EnumPairs {
  std::array<std::pair<Engine, Control>, N> pairs;

  Engine to_engine(Control value) const {
    for (const auto& [engine_value, control_value] : pairs) {
      if (control_value == value) {
        return engine_value;
      }
    }
    invariant_failed("a test control value without an engine value");
  }

  Control to_control(Engine value) const {
    for (const auto& [engine_value, control_value] : pairs) {
      if (engine_value == value) {
        return control_value;
      }
    }
    invariant_failed("an engine value without a test control value");
  }
};

} // namespace cef_engine
