// Percent-decoding of request paths, shared by the two protocols.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wendra::detail {

// The bytes with every "%XX" decoded; none when a "%" is not followed by two hex digits or the
// result is not UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

} // namespace wendra::detail
