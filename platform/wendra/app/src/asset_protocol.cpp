// The asset protocol "wendra": serves the embedded front end.
#include "request_path.h"
#include "wendra/protocols.h"

#include "lib/fatal.h"
#include "lib/url.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

namespace wendra {
namespace {

using sigmo::StatusCode;

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// Searched in order by exact, lower-cased extension. The count in the type must equal the number
// of rows listed.
constexpr std::array<ExtensionType, 17> content_types{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
}};

std::string_view content_type(std::string_view key) {
  // Only the last path segment is searched, so a dot in a directory name is never taken for an
  // extension. With no '/', rfind gives npos, and npos + 1 wraps to 0, the whole key.
  std::string_view name = key.substr(key.rfind('/') + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension(name.substr(dot));
    // Lower-cased so that "/logo.PNG" is still typed image/png.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& entry : content_types) {
      if (entry.extension == extension)
        return entry.type;
    }
  }
  // A missing or unknown extension falls back to an opaque binary type.
  return "application/octet-stream";
}

HttpResponse plain(std::uint16_t status, std::string_view text) {
  HttpResponse response;
  response.status = StatusCode::from(status).value();
  (void)response.headers.append("Content-Type", "text/plain; charset=utf-8");
  response.body = std::vector<std::uint8_t>(text.begin(), text.end());
  return response;
}

HttpResponse serve(const AssetStore& assets, const HttpRequest& request) {
  // HEAD takes the same path as GET and gets the same headers, but its body is left empty.
  bool head = request.method.as_str() == "HEAD";
  if (!head && request.method.as_str() != "GET") {
    HttpResponse response = plain(405, "method not allowed");
    (void)response.headers.append("Allow", "GET, HEAD");
    return response;
  }
  auto url = sigmo::Url::parse(request.uri);
  if (!url.ok() || url->has_opaque_path())
    return plain(400, "bad request");
  // The decoded path is the asset key, so "/a%20b.css" looks up "/a b.css". A bad escape or a
  // result that is not UTF-8 is answered 400.
  auto key = detail::percent_decode_utf8(url->path());
  if (!key)
    return plain(400, "bad request");
  if (*key == "/")
    *key = "/index.html";
  // get also gives none for a damaged asset, so a damaged asset is answered 404 like a missing
  // one.
  auto bytes = assets.get(*key);
  if (!bytes)
    return plain(404, "not found");

  HttpResponse response;
  (void)response.headers.append("Content-Type", content_type(*key));
  (void)response.headers.append("X-Content-Type-Options", "nosniff");
  if (!head) {
    auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    response.body = std::vector<std::uint8_t>(data, data + bytes->size());
  }
  return response;
}

} // namespace

ProtocolHandler asset_protocol(AssetStore assets) {
  return [assets](std::string, HttpRequest request, ProtocolResponder responder) {
    HttpResponse response;
    try {
      // Any non-fatal exception becomes a 500, so the responder is still called.
      response = serve(assets, request);
    } catch (const sigmo::FatalThreadExit&) {
      throw; // a fatal error ends the worker, as on every worker (lib/fatal.h)
    } catch (...) {
      response = plain(500, "internal error");
    }
    // Reached on every path except a fatal exit, so each request is answered once.
    std::move(responder)(std::move(response));
  };
}

} // namespace wendra
