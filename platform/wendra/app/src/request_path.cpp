/*
 * Decodes the percent escapes in a request path and rejects a result that is not UTF-8.
 */
#include "request_path.h"

#include "lib/text.h"

namespace wendra::detail {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

std::optional<std::string> percent_decode_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow '%'. For "a%4", i + 2 equals the size, so the text is refused.
    if (i + 2 >= text.size())
      return std::nullopt;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0)
      return std::nullopt;
    // The bytes of a multibyte character are checked only as a whole at the end, so "%C3%A9"
    // decodes.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!sigmo::is_valid_utf8(out))
    return std::nullopt;
  return out;
}

} // namespace wendra::detail
