// PROVISIONAL, to be replaced by the window records' own definition when they are merged.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace runtime {

struct ScriptWithHash {
  std::string script;
  bool main_frame_only = false;
  std::string csp_hash;
};

using ScriptList = std::shared_ptr<const std::vector<ScriptWithHash>>;

} // namespace runtime
