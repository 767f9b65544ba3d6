/*
 * Computes SHA-256 digests through OpenSSL's one-shot EVP_Digest, for byte spans and for strings
 * viewed as bytes.
 */
#include "lib/sha256.h"

#include "lib/fatal.h"

#include <openssl/evp.h>

namespace sigmo {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // A digest of any other length also counts as a failure.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    // Only an allocation failure inside OpenSSL gets here.
    fatal("SHA-256 digest failed");
  }
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace sigmo
