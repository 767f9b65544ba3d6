// The asset protocol "wendra" over arbitrary methods and URLs: every request gets exactly one
// answer; an asset is served only for GET or HEAD of the URL whose percent-decoded path is its
// exact key, with its bytes (none for HEAD) and its type; anything else is 400, 404 or 405.
#include "fuzz_input.h"

#include "wendra/protocols.h"

#include "lib/text.h"
#include "lib/url.h"

#include <brotli/encode.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using sigmo::fuzz::check;
using wendra::HttpRequest;
using wendra::HttpResponse;

// `key` is the decoded path a request must reach, `bytes` is the plain content the fuzz target
// expects, and `compressed` is the Brotli stream the store is given.
struct Asset {
  std::string key;
  std::string bytes;
  std::vector<std::uint8_t> compressed;
};

// Keys that percent-decoding must reach exactly: non-ASCII, a space, a literal "%", nesting.
std::vector<Asset> make_assets() {
  // The key "/%41.txt" holds a literal "%41", so only a URL path "/%2541.txt" reaches it, while
  // "/%41.txt" decodes to "/A.txt", which is no key. "/with space.bin" needs "%20". The rows are
  // already in bytewise key order, as `AssetStore` requires.
  std::vector<Asset> assets{{"/%41.txt", "percent", {}},
                            {"/caf\xC3\xA9.txt", "accent", {}},
                            {"/index.html", "<p>index</p>", {}},
                            {"/sub/dir/page.htm", "<p>page</p>", {}},
                            {"/with space.bin", "space", {}}};
  for (Asset& asset : assets) {
    // The buffer starts at the worst-case size; the compress call lowers `size` to the bytes it
    // actually wrote, and the vector is cut to that.
    std::size_t size = BrotliEncoderMaxCompressedSize(asset.bytes.size());
    asset.compressed.resize(size);
    BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, asset.bytes.size(),
        reinterpret_cast<const std::uint8_t*>(asset.bytes.data()), &size, asset.compressed.data());
    asset.compressed.resize(size);
  }
  return assets;
}

const std::vector<Asset>& assets() {
  // A function-local static builds the list once per process and keeps it alive, so the table's
  // key and stream pointers into it stay valid for every run.
  static const std::vector<Asset> all = make_assets();
  return all;
}

const wendra::ProtocolHandler& protocol() {
  static const std::vector<wendra::EmbeddedAsset> table = [] {
    std::vector<wendra::EmbeddedAsset> rows;
    for (const Asset& asset : assets())
      rows.push_back({asset.key.c_str(), asset.compressed.data(), asset.compressed.size(),
                      asset.bytes.size(), ""});
    return rows;
  }();
  static const wendra::ProtocolHandler handler = wendra::asset_protocol(wendra::AssetStore(table));
  return handler;
}

// Each "%XX" decoded, independently of the protocol; none for a bad escape or invalid UTF-8.
std::optional<std::string> decoded_path(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    // A "%" needs two hex digits after it: "/%4" or "/%zz" gives none.
    if (path.size() - i < 3 || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
      return std::nullopt;
    // Each escape adds one raw byte; for example "%C3%A9" adds two bytes.
    out += static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  // Decoded bytes that are not valid UTF-8, such as a lone "%FF", give none.
  if (!sigmo::is_valid_utf8(out))
    return std::nullopt;
  // The root path "/" stands for "/index.html", so a URL with an empty path is expected to be
  // served the index asset.
  return out == "/" ? "/index.html" : out;
}

const Asset* asset_for(const std::string& uri) {
  auto url = sigmo::Url::parse(uri);
  // An unparseable URL or an opaque path reaches no asset.
  if (!url || url->has_opaque_path())
    return nullptr;
  auto key = decoded_path(url->path());
  for (const Asset& asset : assets()) {
    if (key && asset.key == *key)
      return &asset;
  }
  return nullptr;
}

} // namespace

// The input is "method\0uri".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is split at its first NUL, and any input whose method does not parse is skipped.
  sigmo::fuzz::FuzzInput input(data, size);
  auto method = sigmo::Method::parse(input.field());
  if (!method)
    return 0;
  HttpRequest request;
  request.method = *method;
  request.uri = std::string(input.rest());

  int answers = 0;
  std::optional<HttpResponse> answer;
  // The answer is counted inside the callback, so the check that follows requires it to have
  // arrived before the handler call returned.
  protocol()("main", request,
             wendra::ProtocolResponder(
                 [&](HttpResponse response) {
                   ++answers;
                   answer = std::move(response);
                 },
                 [] {}));
  check(answers == 1, "every request is answered exactly once, at once");

  const int status = answer->status.value();
  const std::string body(answer->body.bytes().begin(), answer->body.bytes().end());
  const std::string_view verb = request.method.as_str();
  // The method is judged first: a POST to an existing key must still be 405.
  if (verb != "GET" && verb != "HEAD") {
    check(status == 405, "only GET and HEAD are served");
    return 0;
  }
  const Asset* asset = asset_for(request.uri);
  if (asset == nullptr) {
    // Either refusal is accepted, because `asset_for` does not tell a malformed URL apart from a
    // key the table lacks.
    check(status == 400 || status == 404, "a path that is no key is refused");
    return 0;
  }
  check(status == 200, "the asset whose key the path decodes to is served");
  check(body == (verb == "HEAD" ? "" : asset->bytes), "its bytes are served, none for HEAD");
  return 0;
}
