// The asset protocol "wendra" through the real handler with a recording responder.
#include "recording_responder.h"
#include "wendra/protocols.h"
#include "wendra_test_assets.h"

#include <gtest/gtest.h>

#include <string>

namespace wendra {
namespace {

using test::body_text;
using test::header;

// Builds a fresh handler over the test assets for each call, sends the path under the
// "wendra.localhost" host with the label "main", and checks that exactly one answer came back. The
// `value()` on the recorded response throws `std::bad_optional_access` if nothing was recorded, so
// an unanswered request fails loudly.
HttpResponse serve(std::string_view method, const std::string& path) {
  test::Recording recording;
  asset_protocol(wendra_test_assets())(
      "main", test::request(method, "http://wendra.localhost" + path, {}), recording.responder());
  EXPECT_EQ(recording.answers(), 1);
  return recording.wait().value();
}

// The Content-Type comes from the extension, matched without regard to case: "Style.CSS" and
// "module.MJS" are still typed. An unknown extension such as ".bin" falls back to
// "application/octet-stream". Every success also carries "nosniff" and has neither a
// Content-Length nor a Content-Security-Policy header.
TEST(AssetProtocol, TypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (auto [path, type] : {
           Case{"/index.html", "text/html; charset=utf-8"},
           Case{"/sub/dir/page.htm", "text/html; charset=utf-8"},
           Case{"/Style.CSS", "text/css; charset=utf-8"},
           Case{"/app.js", "text/javascript; charset=utf-8"},
           Case{"/sub/module.MJS", "text/javascript; charset=utf-8"},
           Case{"/empty.txt", "text/plain; charset=utf-8"},
           Case{"/sub/noise.wasm", "application/wasm"},
           Case{"/with%20space.bin", "application/octet-stream"},
       }) {
    HttpResponse response = serve("GET", path);
    EXPECT_EQ(response.status.value(), 200) << path;
    EXPECT_EQ(header(response, "Content-Type"), type) << path;
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff") << path;
    EXPECT_FALSE(response.headers.contains("Content-Length")) << path;
    EXPECT_FALSE(response.headers.contains("Content-Security-Policy")) << path;
  }
}

// Each of these requests must reach a file. "/" serves the index page. The query and fragment are
// dropped before lookup. "%69" decodes to "i". A percent-encoded UTF-8 name and the raw UTF-8
// bytes reach the same file.
TEST(AssetProtocol, ServesTheAssetBytesForDecodedPathsAndTheRoot) {
  auto index = wendra_test_assets().get("/index.html").value();
  std::string page(reinterpret_cast<const char*>(index.data()), index.size());
  EXPECT_EQ(body_text(serve("GET", "/")), page);
  EXPECT_EQ(body_text(serve("GET", "/index.html?x=1#top")), page);
  EXPECT_EQ(body_text(serve("GET", "/%69ndex.html")), page);
  EXPECT_EQ(body_text(serve("GET", "/caf%C3%A9.txt")), "caf\xc3\xa9\n");
  EXPECT_EQ(body_text(serve("GET", "/caf\xc3\xa9.txt")), "caf\xc3\xa9\n");
  EXPECT_EQ(body_text(serve("GET", "/with space.bin")), "spaced\n");
}

TEST(AssetProtocol, HeadAnswersTheHeadersWithoutABody) {
  HttpResponse response = serve("HEAD", "/index.html");
  EXPECT_EQ(response.status.value(), 200);
  EXPECT_EQ(header(response, "Content-Type"), "text/html; charset=utf-8");
  // HEAD keeps the status and Content-Type that GET would give, but the body must be empty.
  EXPECT_TRUE(response.body.bytes().empty());
}

// Lookup stays exact after decoding. A wrong case, the excluded "skip/" folder and a folder path
// all give 404. Broken escapes give 400: a non-hex "%zz", a trailing lone "%", a cut-off UTF-8
// lead byte "%C3", and a decoded byte that is not UTF-8. Method names are case-sensitive, so "get"
// gets 405 like POST.
TEST(AssetProtocol, ErrorAnswers) {
  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  for (auto [method, path, status] : {
           Case{"GET", "/missing.html", 404},
           Case{"GET", "/Index.html", 404},
           Case{"GET", "/skip/ignored.txt", 404},
           Case{"GET", "/sub/", 404},
           Case{"GET", "/%zz", 400},
           Case{"GET", "/index.html%", 400},
           Case{"GET", "/%C3", 400},
           Case{"GET", "/%FF.txt", 400},
           Case{"POST", "/index.html", 405},
           Case{"PUT", "/index.html", 405},
           Case{"get", "/index.html", 405},
       }) {
    HttpResponse response = serve(method, path);
    EXPECT_EQ(response.status.value(), status) << method << " " << path;
    EXPECT_EQ(header(response, "Content-Type"), "text/plain; charset=utf-8") << path;
    // Only the 404 body text is fixed; 405 must also list the allowed methods.
    if (status == 404) {
      EXPECT_EQ(body_text(response), "not found");
    }
    if (status == 405) {
      EXPECT_EQ(header(response, "Allow"), "GET, HEAD");
    }
  }
}

} // namespace
} // namespace wendra
