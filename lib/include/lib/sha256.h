// SHA-256 digests (FIPS 180-4), computed by OpenSSL. Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace sigmo {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

} // namespace sigmo
