#include "runtime/cef_impl/request_handler/script_injection.h"

#include "lib/html_prefix.h"
#include "lib/text.h"

#include <string_view>

namespace runtime {
namespace {

constexpr std::string_view kOpen = "<script>";
constexpr std::string_view kClose = "</script>";

void append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

} // namespace

std::optional<std::vector<std::uint8_t>>
inject_init_scripts(std::span<const std::uint8_t> body, std::span<const ScriptWithHash> scripts) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (scripts.empty() || !sigmo::is_valid_utf8(text)) {
    return std::nullopt;
  }
  const std::size_t at = sigmo::html::head_insertion_offset(text);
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
