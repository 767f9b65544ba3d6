#include "runtime/cef_impl/request_handler/script_injection.h"

#include "lib/html_prefix.h"

#include <string_view>

namespace runtime {
namespace {

constexpr std::string_view kOpen = "<script>";
constexpr std::string_view kClose = "</script>";

void append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

} // namespace

bool encoding_takes_scripts(std::string_view encoding, std::string_view before,
                            std::span<const ScriptWithHash> scripts) {
  if (encoding == "UTF-16BE" || encoding == "UTF-16LE" || encoding == "replacement") {
    return false;
  }
  if (encoding == "ISO-2022-JP") {
    constexpr char kEscape = '\x1B';
    if (before.find(kEscape) != std::string_view::npos) {
      return false;
    }
    for (const ScriptWithHash& script : scripts) {
      if (script.script.find(kEscape) != std::string::npos) {
        return false;
      }
    }
  }
  return true;
}

std::optional<std::vector<std::uint8_t>>
inject_init_scripts(std::span<const std::uint8_t> body, std::span<const ScriptWithHash> scripts,
                    std::string_view encoding) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (scripts.empty()) {
    return std::nullopt;
  }
  const std::size_t at = sigmo::html::head_insertion_offset(text);
  if (!encoding_takes_scripts(encoding, text.substr(0, at), scripts)) {
    return std::nullopt;
  }
  std::size_t size = text.size();
  for (const ScriptWithHash& script : scripts) {
    size += kOpen.size() + script.script.size() + kClose.size();
  }
  std::vector<std::uint8_t> page;
  page.reserve(size);
  append(page, text.substr(0, at));
  for (const ScriptWithHash& script : scripts) {
    append(page, kOpen);
    append(page, script.script);
    append(page, kClose);
  }
  append(page, text.substr(at));
  return page;
}

} // namespace runtime
