// The embedded asset table: files compiled into the executable as Brotli streams, looked up by
// exact key and decompressed per request. The table itself is generated at build time by the
// CMake function `wendra_embed_assets` (cmake/WendraEmbedAssets.cmake).
//
// An `AssetStore` is a view of a table that lives for the whole run; it is immutable, so copies
// may be read on any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace wendra {

// One row of a generated table.
struct EmbeddedAsset {
  const char* key;                // "/" + the path below the folder, "/"-separated
  const std::uint8_t* compressed; // one Brotli stream
  std::size_t compressed_size;
  std::size_t size;     // the original size
  const char* csp_hash; // "'sha256-...'" for script files, "" otherwise
};

class AssetStore {
public:
  AssetStore() = default;
  // `table` must be sorted by key, bytewise, and live until the process ends.
  explicit AssetStore(std::span<const EmbeddedAsset> table) : table_(table) {}

  // The asset's bytes, or none for a key the table does not hold (exact, case-sensitive match).
  // A stream that does not decode to exactly its recorded size (only a damaged binary has one)
  // answers none too, with one line on standard error.
  std::optional<std::vector<std::byte>> get(std::string_view key) const;

  // The content-security-policy hash source of a script file; none for other keys.
  std::optional<std::string_view> csp_hash(std::string_view key) const;

  // Every key, in table order.
  std::vector<std::string_view> keys() const;

  // Equal tables: the same keys, streams, sizes and hashes.
  friend bool operator==(const AssetStore& a, const AssetStore& b);

private:
  const EmbeddedAsset* find(std::string_view key) const;

  std::span<const EmbeddedAsset> table_;
};

} // namespace wendra
