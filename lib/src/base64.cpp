#include "lib/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace sigmo {
namespace {

// EVP_EncodeBlock and EVP_DecodeBlock take an int length; larger inputs go in pieces whose
// length is a multiple of 3 (encoding) or 4 (decoding), so no padding falls inside.
constexpr std::size_t kEncodePiece = std::size_t{3} << 24;
constexpr std::size_t kDecodePiece = std::size_t{4} << 24;

std::size_t padding_of(std::string_view text) {
  std::size_t n = 0;
  while (n < 2 && n < text.size() && text[text.size() - 1 - n] == '=') {
    ++n;
  }
  return n;
}

} // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t start = 0; start < bytes.size(); start += kEncodePiece) {
    const std::size_t n = std::min(kEncodePiece, bytes.size() - start);
    std::string piece((n + 2) / 3 * 4 + 1, '\0'); // the encoder writes a closing NUL
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(piece.data()),
                                        bytes.data() + start, static_cast<int>(n));
    piece.resize(static_cast<std::size_t>(written));
    out += piece;
  }
  return out;
}

Result<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return Err{Base64Error::BadLength};
  }
  // OpenSSL skips blanks and takes "=" inside the text; the standard form has neither.
  const std::size_t padding = padding_of(text);
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    const char c = text[i];
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!alphabet) {
      return Err{Base64Error::BadCharacter};
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t start = 0; start < text.size(); start += kDecodePiece) {
    const std::size_t n = std::min(kDecodePiece, text.size() - start);
    std::vector<std::uint8_t> piece(n / 4 * 3);
    const int written =
        EVP_DecodeBlock(piece.data(), reinterpret_cast<const unsigned char*>(text.data() + start),
                        static_cast<int>(n));
    if (written < 0) {
      return Err{Base64Error::BadCharacter};
    }
    piece.resize(static_cast<std::size_t>(written));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  // EVP_DecodeBlock counts the zero bytes that the padding stands for.
  out.resize(out.size() - padding);
  return out;
}

} // namespace sigmo
