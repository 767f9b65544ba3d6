/*
 * Computes CSP hash sources for initialization scripts: each script's line breaks are normalized
 * to LF, the result is hashed with SHA-256, base64-encoded and wrapped as 'sha256-…', and that
 * hash is stored next to the script's text and main-frame flag.
 */
#include "runtime/cef_impl/request_handler/script_hash.h"

#include "lib/base64.h"
#include "lib/sha256.h"

#include <utility>

namespace runtime {

std::string normalize_line_breaks(std::string_view script) {
  std::string out;
  out.reserve(script.size());
  // Each CR becomes LF, and a CR followed by LF collapses to one LF, so "a\r\nb\rc" yields
  // "a\nb\nc".
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '\r') {
      out += script[i];
      continue;
    }
    out += '\n';
    if (i + 1 < script.size() && script[i + 1] == '\n') {
      ++i;
    }
  }
  return out;
}

std::string csp_hash_source(std::string_view script) {
  return "'sha256-" + sigmo::base64_encode(sigmo::sha256(normalize_line_breaks(script))) + "'";
}

ScriptWithHash script_csp_hash(wendra::InitializationScript script) {
  std::string hash = csp_hash_source(script.script);
  return ScriptWithHash{std::move(script.script), script.main_frame_only, std::move(hash)};
}

std::vector<ScriptWithHash> hash_init_scripts(std::vector<wendra::InitializationScript> scripts) {
  std::vector<ScriptWithHash> out;
  out.reserve(scripts.size());
  for (wendra::InitializationScript& script : scripts) {
    out.push_back(script_csp_hash(std::move(script)));
  }
  return out;
}

} // namespace runtime
