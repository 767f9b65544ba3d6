// Base64 with the standard alphabet of RFC 4648, section 4 ("+" and "/"), "=" padding and no
// line breaks, computed by OpenSSL. Pure functions, safe on any thread.
#pragma once

#include "lib/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sigmo {

std::string base64_encode(std::span<const std::uint8_t> bytes);

enum class Base64Error {
  BadLength,    // not a multiple of 4 characters
  BadCharacter, // outside the alphabet, or "=" anywhere but in the last two places
};

// The bytes the text stands for (the padding's zero bytes are not part of them).
Result<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text);

} // namespace sigmo
