/*
 * Serves embedded assets from a table kept sorted by key and decompresses them with Brotli on each
 * request. find does a binary search, and get and csp_hash build on it. get checks the decoded
 * length against the recorded size and reports a mismatch on stderr. keys lists the table in its
 * order, and equality compares every row field by field and byte by byte.
 */
#include "wendra/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace wendra {

const EmbeddedAsset* AssetStore::find(std::string_view key) const {
  // lower_bound needs table_ sorted in plain string order of the keys. Unsorted, a key that is
  // present could be missed.
  auto it = std::lower_bound(table_.begin(), table_.end(), key,
                             [](const EmbeddedAsset& row, std::string_view wanted) {
                               return std::string_view(row.key) < wanted;
                             });
  if (it == table_.end() || std::string_view(it->key) != key)
    return nullptr;
  return &*it;
}

std::optional<std::vector<std::byte>> AssetStore::get(std::string_view key) const {
  const EmbeddedAsset* asset = find(key);
  if (!asset)
    return std::nullopt;
  // One byte more than recorded, so a stream that decodes longer is caught as well.
  std::vector<std::byte> bytes(asset->size + 1);
  // Goes in as the buffer's capacity and comes out as the number of bytes written.
  std::size_t decoded = bytes.size();
  auto result = BrotliDecoderDecompress(asset->compressed_size, asset->compressed, &decoded,
                                        reinterpret_cast<std::uint8_t*>(bytes.data()));
  // A stream that decodes shorter, or one that fills the spare byte, fails the size check even
  // when Brotli reports success.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->size) {
    std::fprintf(stderr, "wendra: embedded asset %s is damaged\n", std::string(key).c_str());
    return std::nullopt;
  }
  // Drops the spare byte, leaving exactly the recorded size.
  bytes.resize(decoded);
  return bytes;
}

std::optional<std::string_view> AssetStore::csp_hash(std::string_view key) const {
  const EmbeddedAsset* asset = find(key);
  // An empty hash string means the asset has no hash.
  if (!asset || *asset->csp_hash == '\0')
    return std::nullopt;
  return std::string_view(asset->csp_hash);
}

std::vector<std::string_view> AssetStore::keys() const {
  std::vector<std::string_view> keys;
  keys.reserve(table_.size());
  for (const EmbeddedAsset& row : table_)
    keys.emplace_back(row.key);
  return keys;
}

bool operator==(const AssetStore& a, const AssetStore& b) {
  // Tables of different lengths are unequal. Compressed data is compared by content, not by
  // pointer.
  return std::equal(a.table_.begin(), a.table_.end(), b.table_.begin(), b.table_.end(),
                    [](const EmbeddedAsset& x, const EmbeddedAsset& y) {
                      return std::string_view(x.key) == y.key && x.size == y.size &&
                             std::string_view(x.csp_hash) == y.csp_hash &&
                             std::equal(x.compressed, x.compressed + x.compressed_size,
                                        y.compressed, y.compressed + y.compressed_size);
                    });
}

} // namespace wendra
