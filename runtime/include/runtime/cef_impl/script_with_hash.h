// One initialization script of a web view with its content-security-policy hash source. A web
// view's list is built once, before its browser exists, and only read afterwards; it is shared
// by reference count between the web view's record, its client's handlers and the custom-protocol
// requests in flight, on any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace runtime {

struct ScriptWithHash {
  std::string script;           // as the framework gave it, line breaks untouched
  bool main_frame_only = false; // set: the load handler runs it in main frames only
  std::string csp_hash;         // "'sha256-...'"; empty until the list is hashed

  friend bool operator==(const ScriptWithHash&, const ScriptWithHash&) = default;
};

using ScriptList = std::shared_ptr<const std::vector<ScriptWithHash>>;

} // namespace runtime
