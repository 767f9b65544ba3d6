// UTF-8 to UTF-16 for the paths the layer answers; the layer stands alone, so it carries its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win32_sim::detail {

// None when `text` is not well-formed UTF-8 (overlong forms, surrogates and values past
// U+10FFFF included).
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// The ASCII text of a NUL-terminated UTF-16 string, letters lowered; none when it holds any
// other character.
std::optional<std::string> ascii_lowered(const char16_t* text);

} // namespace win32_sim::detail
