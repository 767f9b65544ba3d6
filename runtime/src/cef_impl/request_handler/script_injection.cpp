/*
 * Puts initialization scripts into an HTML body only when the page's encoding reads them as
 * written. Each script is wrapped in its own script element, and all of them go in at the offset
 * the HTML helper picks. The body's bytes before and after that offset are copied unchanged. When
 * the scripts list is empty, or the encoding would read the inserted markup or script text
 * otherwise, nullopt is returned and the caller keeps its body.
 */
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

bool scripts_read_as_written(std::string_view encoding, std::span<const ScriptWithHash> scripts) {
  if (encoding == "UTF-8") {
    return true;
  }
  // ISO-2022-JP's escape and shifts would change how the scripts and every later byte read.
  const bool jis = encoding == "ISO-2022-JP";
  // Any byte at or above 0x80 could decode differently outside UTF-8, so any one of them in any
  // script rejects the whole set.
  for (const ScriptWithHash& script : scripts) {
    for (const char c : script.script) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x80 || (jis && (c == '\x1B' || c == '\x0E' || c == '\x0F'))) {
        return false;
      }
    }
  }
  return true;
}

bool encoding_takes_scripts(std::string_view encoding, std::string_view before) {
  // These encodings do not read ASCII tag bytes as ASCII. ISO-2022-JP takes the scripts only when
  // no escape byte precedes the insertion point, because such a byte could leave the decoder in
  // another mode there.
  if (encoding == "UTF-16BE" || encoding == "UTF-16LE" || encoding == "replacement") {
    return false;
  }
  return encoding != "ISO-2022-JP" || before.find('\x1B') == std::string_view::npos;
}

std::optional<std::vector<std::uint8_t>>
inject_init_scripts(std::span<const std::uint8_t> body, std::span<const ScriptWithHash> scripts,
                    std::string_view encoding) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (scripts.empty()) {
    return std::nullopt;
  }
  const std::size_t at = sigmo::html::head_insertion_offset(text);
  if (!encoding_takes_scripts(encoding, text.substr(0, at)) ||
      !scripts_read_as_written(encoding, scripts)) {
    return std::nullopt;
  }
  // The exact final size is summed first, so the single reserve covers every later append.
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
