// Custom-protocol serving at the slot level, on the engine's stand-alone objects: the engine's
// request converted, the responder's answer stored and read back, the engine's callback
// answered once, and nothing called on the engine after the shutdown took the callbacks.
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/request_handler/custom_scheme_handlers.h"
#include "runtime/cef_impl/request_handler/protocol_worker.h"
#include "runtime/cef_impl/request_handler/request_conversion.h"
#include "runtime/cef_impl/request_handler/script_hash.h"
#include "runtime/cef_impl/window_entry.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace runtime {
namespace {

using testing::ElementsAre;
using Kind = cef_sim::PostElementSpec::Kind;

// Returns the names of the engine calls the simulator recorded on an object, in order. An object
// the simulator does not watch gives the single entry "<not watched>", so a comparison fails
// visibly instead of matching an empty list.
std::vector<std::string> calls_on(const void* object) {
  return cef_sim::object_calls(object).value_or(std::vector<std::string>{"<not watched>"});
}

// Copies the bytes into a string byte for byte, so non-ASCII bytes compare exactly as sent.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Renders each header as "name: value" in the map's stored order; the expectations below depend on
// that order and show names in lowercase.
std::vector<std::string> header_lines(const sigmo::HeaderMap& headers) {
  std::vector<std::string> lines;
  for (const sigmo::Header& header : headers) {
    lines.push_back(std::string(header.name.as_str()) + ": " + std::string(header.value.bytes()));
  }
  return lines;
}

// The .value() calls make a status or header that the library rejects fail the test during setup,
// rather than leave it out of the response. The status defaults to 200.
sigmo::HttpResponse response_of(std::vector<std::pair<std::string, std::string>> headers,
                                std::string body, std::uint16_t status = 200) {
  sigmo::HttpResponse response;
  response.status = sigmo::StatusCode::from(status).value();
  for (const auto& [name, value] : headers) {
    (void)response.headers.append(name, value).value();
  }
  response.body = sigmo::HttpBody(std::vector<std::uint8_t>(body.begin(), body.end()));
  return response;
}

// Each text becomes an initialization script with the flag false, then is hashed. The entries of
// the shared, immutable list carry both the script and the csp_hash that the policy tests compare
// against.
ScriptList script_list(std::vector<std::string> texts) {
  std::vector<wendra::InitializationScript> scripts;
  for (std::string& text : texts) {
    scripts.push_back({std::move(text), false});
  }
  return std::make_shared<const std::vector<ScriptWithHash>>(hash_init_scripts(std::move(scripts)));
}

// A stand-alone engine request with its reference for the test.
cef_request_t* engine_request(std::optional<std::string> url = "http://wendra.localhost/",
                              std::string method = "GET",
                              std::vector<std::pair<std::string, std::string>> headers = {},
                              std::optional<std::vector<cef_sim::PostElementSpec>> post = {}) {
  // The caller owns the returned reference and must engine_release it; otherwise the ledger check
  // in TearDown fails.
  cef_sim::RequestSpec spec;
  spec.url = std::move(url);
  spec.method = std::move(method);
  spec.headers = std::move(headers);
  spec.post = std::move(post);
  return cef_sim::make_request(std::move(spec));
}

// Every test starts from a fresh simulator and ends by checking that no engine reference and no
// runtime handler object is still alive, so each test must release everything it makes.
class ProtocolServing : public ::testing::Test {
protected:
  void SetUp() override { cef_sim::reset(); }
  void TearDown() override {
    // describe() lists the outstanding references, so a leak names the objects involved.
    EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
    EXPECT_EQ(live_handler_blocks.load(), 0) << "handler objects of the runtime still alive";
  }
};

// ---- request conversion ----

TEST_F(ProtocolServing, RequestUrlIsParsedAndNormalised) {
  // url is what the engine reports, where nullopt means it gives no string at all; href is the
  // expected normalised form, or nullopt when the URL is rejected.
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> href;
  };
  // The first case shows the scheme and host lowercased, the default port 80 dropped and the
  // "a/.." segment resolved, while the query and fragment are kept. A relative path has no base,
  // so it is rejected.
  const Case cases[] = {
      {"HTTP://Wendra.LOCALHOST:80/a/../index.html?q#f", "http://wendra.localhost/index.html?q#f"},
      {"http://ipc.localhost/gui_session", "http://ipc.localhost/gui_session"},
      {"/relative/path", std::nullopt},
      {std::nullopt, std::nullopt}, // the engine answers no string
  };
  for (const Case& c : cases) {
    cef_request_t* request = engine_request(c.url);
    std::optional<sigmo::Url> url = read_request_url(request);
    // Comparing optionals checks acceptance, rejection and the normalised text in a single
    // expectation.
    EXPECT_EQ(url ? std::optional(url->href()) : std::nullopt, c.href);
    // Each request is released inside the loop so that the ledger is zero by TearDown.
    engine_release(request);
  }
}

TEST_F(ProtocolServing, HeadersMergeNamesKeepOrderAndLeaveOutInvalidPairs) {
  // Names differ in case and repeat. "Bad Name" holds a space, one value holds a control byte, one
  // value is empty and one carries two-byte UTF-8.
  cef_request_t* request = engine_request("http://wendra.localhost/", "GET",
                                          {{"Accept", "text/html"},
                                           {"X-Two", "1"},
                                           {"accept", "*/*"},
                                           {"X-Two", "2"},
                                           {"Bad Name", "v"},
                                           {"X-Control", "a\x01z"},
                                           {"X-Empty", ""},
                                           {"X-Bytes", "caf\xC3\xA9"}});
  // Names come out lowercase, and same-named headers are grouped where the name first appears,
  // keeping their arrival order: both accept lines come before x-two. The space-named header and
  // the control-byte value are dropped; the empty value and the non-ASCII bytes are kept.
  EXPECT_THAT(header_lines(read_request_headers(request)),
              ElementsAre("accept: text/html", "accept: */*", "x-two: 1", "x-two: 2",
                          "x-empty: ", "x-bytes: caf\xC3\xA9"));
  engine_release(request);
}

TEST_F(ProtocolServing, MethodPassesWhenItIsATokenAndIsGetOtherwise) {
  // A token passes unchanged with its case kept, so "get" stays lowercase. An empty method, or one
  // with a space, falls back to GET.
  const std::pair<std::string, std::string> cases[] = {{"POST", "POST"},
                                                       {"PROPFIND", "PROPFIND"},
                                                       {"get", "get"},
                                                       {"", "GET"},
                                                       {"BAD METHOD", "GET"}};
  for (const auto& [given, expected] : cases) {
    cef_request_t* request = engine_request("http://wendra.localhost/", given);
    EXPECT_EQ(read_request_method(request).as_str(), expected) << given;
    engine_release(request);
  }
}

TEST_F(ProtocolServing, BodyJoinsByteAndFileElementsInOrder) {
  // The pid in the file name keeps test processes running side by side from sharing the file.
  const auto file = std::filesystem::temp_directory_path() /
                    ("protocol-body-" + std::to_string(getpid()) + ".bin");
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the request is built.
  std::ofstream(file, std::ios::binary) << "[file]";
  // Missing and Empty elements, and a file that does not exist, add nothing. The rest join in
  // element order: "one," + "[file]" + ",two".
  cef_request_t* request =
      engine_request("http://wendra.localhost/", "POST", {},
                     std::vector<cef_sim::PostElementSpec>{{Kind::Bytes, "one,"},
                                                           {Kind::Missing, ""},
                                                           {Kind::File, file.string()},
                                                           {Kind::Empty, ""},
                                                           {Kind::File, "/nonexistent/file"},
                                                           {Kind::Bytes, ",two"}});
  EXPECT_EQ(text_of(read_request_body(request)), "one,[file],two");
  engine_release(request);
  // The file is removed only after the request is released.
  std::filesystem::remove(file);

  cef_request_t* plain = engine_request();
  // A request with no post data gives an empty body.
  EXPECT_TRUE(read_request_body(plain).empty());
  engine_release(plain);
}

// A file element that cannot be read adds nothing, and the elements around it are kept. The
// engine names files that may be gone, folders, or files whose read fails once opened;
// /proc/self/mem opens for anyone, root included, and fails its first read at offset 0.
TEST_F(ProtocolServing, FileElementsThatCannotBeReadAddNothing) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("protocol-folder-" + std::to_string(getpid()));
  std::filesystem::create_directory(folder);
  // The file is written and then removed, giving a path that existed once but is gone when the
  // body is read.
  const auto vanished = folder / "vanished.bin";
  std::ofstream(vanished, std::ios::binary) << "[gone]";
  std::filesystem::remove(vanished);
  // Each case puts its unreadable file between two byte elements, so the expected body is always
  // "one,two".
  const std::pair<const char*, std::string> cases[] = {{"missing", "/nonexistent/file"},
                                                       {"vanished", vanished.string()},
                                                       {"folder", folder.string()},
                                                       {"read fails", "/proc/self/mem"}};
  for (const auto& [name, path] : cases) {
    cef_request_t* request =
        engine_request("http://wendra.localhost/", "POST", {},
                       std::vector<cef_sim::PostElementSpec>{
                           {Kind::Bytes, "one,"}, {Kind::File, path}, {Kind::Bytes, "two"}});
    std::vector<std::uint8_t> body;
    // A read that fails must not throw out of read_request_body; the case name labels any failure.
    EXPECT_NO_THROW(body = read_request_body(request)) << name;
    EXPECT_EQ(text_of(body), "one,two") << name;
    engine_release(request);
  }
  // The folder is empty by now because the vanished file was already removed.
  std::filesystem::remove(folder);
}

TEST_F(ProtocolServing, FileWithoutReadPermissionAddsNothing) {
  // For root, clearing the permission bits would not make the read fail, so the test would prove
  // nothing.
  if (geteuid() == 0) {
    GTEST_SKIP() << "root reads a file whatever its permission bits; the read-fails case of "
                    "FileElementsThatCannotBeReadAddNothing holds for root";
  }
  const auto file = std::filesystem::temp_directory_path() /
                    ("protocol-locked-" + std::to_string(getpid()) + ".bin");
  std::ofstream(file, std::ios::binary) << "[locked]";
  // With no permission bits, opening the file fails for a non-root user.
  std::filesystem::permissions(file, std::filesystem::perms::none);
  cef_request_t* request = engine_request(
      "http://wendra.localhost/", "POST", {},
      std::vector<cef_sim::PostElementSpec>{{Kind::File, file.string()}, {Kind::Bytes, "rest"}});
  // Only the byte element survives; the locked file adds nothing.
  EXPECT_EQ(text_of(read_request_body(request)), "rest");
  engine_release(request);
  std::filesystem::remove(file);
}

// ---- the stored response ----

TEST_F(ProtocolServing, HtmlIsRecognisedByItsFirstVisibleAsciiContentType) {
  // Injection is detected by the exact "<script>S()</script>" text appearing in the served body.
  const ScriptList scripts = script_list({"S()"});
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    bool injected;
  };
  // The media type is matched without regard to case, and parameters are allowed. xhtml,
  // "text/htm", a trailing non-ASCII byte after "text/html", or no Content-Type at all mean no
  // injection. With a text/plain line before a text/html line, nothing is injected either.
  const Case cases[] = {
      {{{"Content-Type", "text/html"}}, true},
      {{{"Content-Type", "text/html; charset=utf-8"}}, true},
      {{{"content-type", "TEXT/HTML"}}, true},
      {{{"Content-Type", "application/xhtml+xml"}}, false},
      {{{"Content-Type", "text/htm"}}, false},
      {{{"Content-Type", "text/html\xC2\xA0"}}, false},
      {{}, false},
      {{{"Content-Type", "text/plain"}, {"Content-Type", "text/html"}}, false},
  };
  for (const Case& c : cases) {
    // No case here declares a charset and every body is ASCII, so only the media type decides.
    ServedResponse served =
        prepare_served_response(*scripts, PageFrame::Main, response_of(c.headers, "<p>x"));
    EXPECT_EQ(text_of(served.body).find("<script>S()</script>") != std::string::npos, c.injected)
        << testing::PrintToString(c.headers);
  }
}

TEST_F(ProtocolServing, InjectedPageGetsItsNewLengthAndPolicyGetsTheHashes) {
  const ScriptList scripts = script_list({"S()"});
  // The hash of the only script is what every rewritten policy must name.
  const std::string hash = (*scripts)[0].csp_hash;
  // A 404 page still gets scripts; the status is passed through unchanged.
  ServedResponse page =
      prepare_served_response(*scripts, PageFrame::Main,
                              response_of({{"Content-Type", "text/html"},
                                           {"Content-Length", "4"},
                                           {"Content-Security-Policy", "default-src 'self'"},
                                           {"Content-Security-Policy", "img-src *"}},
                                          "<p>x", 404));
  EXPECT_EQ(page.status, 404);
  const std::string body = text_of(page.body);
  // The script element is placed before the page's own content.
  EXPECT_EQ(body, "<script>S()</script><p>x");
  // Only the first policy gains a directive: it had no script-src, so "script-src 'self' <hash>"
  // is added after a "; ". The second policy stays as given. Content-Length is rewritten to the
  // injected size and moves to the end.
  EXPECT_THAT(header_lines(page.headers),
              ElementsAre("content-type: text/html",
                          "content-security-policy: default-src 'self'; script-src 'self' " + hash,
                          "content-security-policy: img-src *",
                          "content-length: " + std::to_string(body.size())));

  // A JSON body is not injected, but its policy's existing script-src still gets the hash
  // appended. Its Content-Length keeps both its value and its position.
  ServedResponse json =
      prepare_served_response(*scripts, PageFrame::Main,
                              response_of({{"Content-Type", "application/json"},
                                           {"Content-Length", "2"},
                                           {"Content-Security-Policy", "script-src 'none'"}},
                                          "{}"));
  EXPECT_EQ(text_of(json.body), "{}");
  EXPECT_THAT(header_lines(json.headers),
              ElementsAre("content-type: application/json", "content-length: 2",
                          "content-security-policy: script-src 'none' " + hash));

  // An HTML body with a byte that is not valid UTF-8 and no declaration is neither injected nor
  // re-declared; its headers stay exactly as given.
  ServedResponse latin1 = prepare_served_response(
      *scripts, PageFrame::Main,
      response_of({{"Content-Type", "text/html"}, {"Content-Length", "6"}}, "caf\xE9!!"));
  EXPECT_EQ(text_of(latin1.body), "caf\xE9!!");
  EXPECT_THAT(header_lines(latin1.headers),
              ElementsAre("content-type: text/html", "content-length: 6"));
}

// A page that gets scripts is read in the encoding the browser reads the original in: a charset
// the header names or a byte-order mark stays the only declaration; one the page makes in its
// markup, or UTF-8 for a page that declares nothing and holds a byte outside ASCII, is named
// first in the Content-Type, so the scripts cannot push the page's own declaration out of the
// browser's scan. The browser reads only the first charset parameter that has a value, and only a
// label it knows counts.
TEST_F(ProtocolServing, InjectedPageIsDeclaredInTheEncodingItIsReadIn) {
  const ScriptList scripts = script_list({"S()"});
  // An empty script list checks that a page with nothing to inject is left alone.
  const ScriptList none = script_list({});
  struct Case {
    std::string content_type;
    std::string body;
    const ScriptList* scripts;
    std::string served_type;
    bool injected;
  };
  // In the first group a charset=utf-8 parameter is inserted right after the media type, with the
  // original's case and spacing kept, whenever no usable charset is declared. A spaced "CharSet =
  // ...", a charset inside a quoted value, an empty value and an unknown label all count as
  // undeclared. A markup declaration is copied into the header, while a header charset that has a
  // value, or a UTF-8 byte-order mark, leaves the header as it is.
  const Case cases[] = {
      {"text/html", "<p>\xC3\xA9", &scripts, "text/html; charset=utf-8", true},
      {"TEXT/HTML ; q=1", "<p>\xC3\xA9", &scripts, "TEXT/HTML ; charset=utf-8; q=1", true},
      {"text/html(x)", "<p>\xC3\xA9", &scripts, "text/html(x); charset=utf-8", true},
      {"text/html; charset=utf-8", "<p>x", &scripts, "text/html; charset=utf-8", true},
      {"text/html; charset=\"Shift_JIS\"", "<p>\x8E\xCA", &scripts,
       "text/html; charset=\"Shift_JIS\"", true},
      {"text/html;CharSet = iso-8859-1", "<p>\xC3\xA9", &scripts,
       "text/html; charset=utf-8;CharSet = iso-8859-1", true},
      {"text/html; x=\"charset\"", "<p>\xC3\xA9", &scripts,
       "text/html; charset=utf-8; x=\"charset\"", true},
      {"text/html; x=\"a;charset=b\"", "<p>\xC3\xA9", &scripts,
       "text/html; charset=utf-8; x=\"a;charset=b\"", true},
      {"text/html; charset=", "<p>\xC3\xA9", &scripts, "text/html; charset=utf-8; charset=", true},
      {"text/html; charset=bogus", "<p>\xC3\xA9", &scripts,
       "text/html; charset=utf-8; charset=bogus", true},
      {"text/html", "<meta charset=shift_jis><p>\x8E\xCA", &scripts, "text/html; charset=shift_jis",
       true},
      {"text/html", "<meta http-equiv=content-type content='text/html; charset=iso-2022-jp'>",
       &scripts, "text/html; charset=iso-2022-jp", true},
      {"text/html; charset=windows-1252", "<p>caf\xE9", &scripts, "text/html; charset=windows-1252",
       true},
      {"text/html; charset=shift_jis", "\xEF\xBB\xBF<p>\xC3\xA9", &scripts,
       "text/html; charset=shift_jis", true},
      // served as the handler gave them
      {"text/html", "<p>caf\xE9", &scripts, "text/html", false}, // declares nothing, not UTF-8
      {"text/html", "<meta charset=iso-2022-kr><p>x", &scripts, "text/html", false},
      {"text/html; charset=utf-16le", "<p>x", &scripts, "text/html; charset=utf-16le", false},
      {"text/html; charset=utf-8", "\xFF\xFE<p>x", &scripts, "text/html; charset=utf-8", false},
      {"text/html", "<!--\x1B$B--><meta charset=iso-2022-jp>", &scripts, "text/html", false},
      {"text/html", "<p>x", &none, "text/html", false},
  };
  // The pointer is dereferenced and then the shared list, since each case picks either scripts or
  // none.
  for (const Case& c : cases) {
    ServedResponse served = prepare_served_response(
        **c.scripts, PageFrame::Main, response_of({{"Content-Type", c.content_type}}, c.body));
    // Exactly one header is expected, so no extra header is added alongside the Content-Type.
    EXPECT_THAT(header_lines(served.headers), ElementsAre("content-type: " + c.served_type))
        << c.content_type << " " << c.body;
    // Any change to the body counts as injection, because the scripts are the only thing added.
    EXPECT_EQ(text_of(served.body) != c.body, c.injected) << c.content_type << " " << c.body;
  }
}

// Where the browser may read the page as the handler answered it in an encoding that reads ASCII
// markup bytes otherwise (ISO-2022-JP, UTF-16, replacement) while the road would read it in
// another, scripts would make inert bytes live: such a page is served as it came. The hostile
// run is an img element where ASCII is read, JIS kanji where ISO-2022-JP is.
TEST_F(ProtocolServing, PageTheBrowserMayReadOtherwiseIsServedUnchanged) {
  using namespace std::string_literals;
  const ScriptList scripts = script_list({"A();"});
  // The hostile run wraps an img element with an onerror attribute in escape sequences, so how it
  // is read depends on the encoding.
  const std::string hostile = "<p>\x1B$B<img src=x onerror=\"window.__evil=1\">\x1B(B</p>";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string served_type; // empty: served unchanged
  };
  // An empty served_type means the page must come back byte for byte with its headers untouched.
  // Cases cover a NUL inside an http-equiv value, UTF-16 shapes in the first bytes, a comma or
  // second value in Content-Type, and two Content-Type lines. They also cover odd bytes around an
  // XML declaration's =, escape runs under a markup or empty declaration, replacement labels
  // hidden in markup, and media types that only start with text/html.
  const Case cases[] = {
      {"a NUL after the content's label",
       {{"Content-Type", "text/html"}},
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8"s + '\0' +
           "\"><meta charset=\"iso-2022-jp\">" + hostile,
       "text/html; charset=iso-2022-jp"},
      {"a NUL after the content's label, a replacement label after",
       {{"Content-Type", "text/html"}},
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8"s + '\0' +
           "\"><meta charset=\"replacement\"><p><b>x</b>",
       ""},
      {"UTF-16LE from the first bytes",
       {{"Content-Type", "text/html"}},
       "<\0?\0x\0m<p>a<img src=x onerror=\"window.__evil=1\">b</p>"s,
       ""},
      {"UTF-16BE from the first bytes",
       {{"Content-Type", "text/html; charset=bogus"}},
       "\0<\0?\0x<p>a<img src=x onerror=\"window.__evil=1\">b</p>"s,
       ""},
      {"a comma after the label",
       {{"Content-Type", "text/html; charset=iso-2022-jp,"}},
       hostile,
       ""},
      {"a second value",
       {{"Content-Type", "text/html; charset=iso-2022-jp, text/html"}},
       hostile,
       ""},
      {"a comma before the parameters",
       {{"Content-Type", "text/html,; charset=koi8-r"}},
       "<p>x",
       ""},
      {"two Content-Type lines",
       {{"Content-Type", "text/html"}, {"Content-Type", "text/html; charset=iso-2022-jp"}},
       hostile,
       ""},
      {"bytes beside the XML declaration's =",
       {{"Content-Type", "text/html"}},
       "<?xml version=\"1.0\" encoding\v=\xA0\"iso-2022-jp\"?>" + hostile,
       "text/html; charset=iso-2022-jp"},
      // signs, where neither a byte-order mark nor the header decided
      {"an escape in a page declaring nothing", {{"Content-Type", "text/html"}}, hostile, ""},
      {"an escape in a page its markup declares windows-1252",
       {{"Content-Type", "text/html"}},
       "<meta charset=windows-1252>" + hostile,
       ""},
      {"a NUL in the first two bytes", {{"Content-Type", "text/html"}}, "<\0p>x"s, ""},
      {"a replacement label after another declaration",
       {{"Content-Type", "text/html"}},
       "<meta charset=utf-8><meta charset=' ISO-2022-KR'><p>x",
       ""},
      {"a replacement label spelled with references",
       {{"Content-Type", "text/html"}},
       "<meta charset=utf-8><meta charset=\"&#114;eplacement\"><p>x",
       ""},
      {"a replacement label in a value anywhere",
       {{"Content-Type", "text/html"}},
       "<p>x</p><p title=\"hz-gb-2312\">",
       ""},
      // where the browser's reading is certain the scripts still go in
      {"an escape under a header label",
       {{"Content-Type", "text/html; charset=windows-1252"}},
       hostile,
       "text/html; charset=windows-1252"},
      {"an escape after a UTF-8 byte-order mark",
       {{"Content-Type", "text/html"}},
       "\xEF\xBB\xBF" + hostile,
       "text/html"},
      {"a JIS run in a page its markup declares ISO-2022-JP",
       {{"Content-Type", "text/html"}},
       "<meta charset=iso-2022-jp>" + hostile,
       "text/html; charset=iso-2022-jp"},
      {"the word replacement as text",
       {{"Content-Type", "text/html"}},
       "<p>the replacement part",
       "text/html"},
      // only text/html takes scripts: the browser shows other types as text
      {"text/html5", {{"Content-Type", "text/html5"}}, "<p>x", ""},
      {"text/htmlx", {{"Content-Type", "text/htmlx; charset=utf-8"}}, "<p>x", ""},
      {"Text/HTML",
       {{"Content-Type", "Text/HTML;charset=utf-8"}},
       "<p>x",
       "Text/HTML;charset=utf-8"},
  };
  // For unchanged cases the body must equal the input and each given header must come back. For
  // injected cases the body must differ and the only header must be the expected Content-Type.
  for (const Case& c : cases) {
    ServedResponse served =
        prepare_served_response(*scripts, PageFrame::Main, response_of(c.headers, c.body));
    if (c.served_type.empty()) {
      EXPECT_EQ(text_of(served.body), c.body) << c.name;
      std::vector<std::string> sent;
      // Every case gives only Content-Type headers, so prefixing each value with the lowercase
      // name rebuilds the expected lines.
      for (const auto& [name, value] : c.headers) {
        sent.push_back("content-type: " + value);
      }
      EXPECT_EQ(header_lines(served.headers), sent) << c.name;
    } else {
      EXPECT_NE(text_of(served.body), c.body) << c.name;
      EXPECT_THAT(header_lines(served.headers), ElementsAre("content-type: " + c.served_type))
          << c.name;
    }
  }
}

// Scripts read as written: outside UTF-8 only ASCII scripts go in (a script's hash is of its UTF-8
// bytes, and a trail byte after non-ASCII text could swallow the character after it); in
// ISO-2022-JP no script may shift the decoder either.
TEST_F(ProtocolServing, ScriptsGoInOnlyWhereTheyReadAsWritten) {
  struct Case {
    std::string content_type;
    std::string body;
    std::string script;
    bool injected;
  };
  // ASCII scripts go into a Shift_JIS or ISO-2022-JP page. A non-ASCII script is refused under
  // every non-UTF-8 charset, whether the header or the markup declares it. Under ISO-2022-JP a
  // script holding a shift-out (0x0E) or shift-in (0x0F) byte is refused. A UTF-8 or undeclared
  // page takes the non-ASCII script.
  const Case cases[] = {
      {"text/html; charset=shift_jis", "<p>\x8E\xCA", "A();", true},
      {"text/html; charset=shift_jis", "<p>\x8E\xCA", "x = `\xE4\xB8\xAD`;", false},
      {"text/html; charset=gbk", "<p>x", "x = /[\xE4\xB8\xAD]/;", false},
      {"text/html; charset=big5", "<p>x", "x = '\xE4\xB8\xAD\\'';", false},
      {"text/html; charset=gb18030", "<p>x", "x = '\xC3\xA9';", false},
      {"text/html; charset=windows-1252", "<p>x", "x = '\xC3\xA9';", false},
      {"text/html", "<meta charset=euc-kr><p>x", "x = '\xC3\xA9';", false},
      {"text/html", "<meta charset=iso-2022-jp><p>x", "x = '\x0E';", false},
      {"text/html", "<meta charset=iso-2022-jp><p>x", "x = '\x0F';", false},
      {"text/html", "<meta charset=iso-2022-jp><p>x", "A();", true},
      {"text/html; charset=utf-8", "<p>x", "x = `\xE4\xB8\xAD`;", true},
      {"text/html", "<p>x", "x = `\xE4\xB8\xAD`;", true}, // declares nothing: served as UTF-8
  };
  for (const Case& c : cases) {
    // A fresh list is built for each case because the script itself varies.
    ServedResponse served =
        prepare_served_response(*script_list({c.script}), PageFrame::Main,
                                response_of({{"Content-Type", c.content_type}}, c.body));
    EXPECT_EQ(text_of(served.body) != c.body, c.injected) << c.content_type << " " << c.script;
  }
}

TEST_F(ProtocolServing, EngineGetsStatusVisibleHeadersNoStoreAndMimeType) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> calls;
  };
  // Each stored header is forwarded in order with overwrite 0, then Cache-Control: no-store with
  // overwrite 1. The MIME type is the trimmed media type of the last Content-Type, without
  // parameters. With no Content-Type it is text/plain; with an empty media type it is empty. The
  // X-Raw header, whose value holds non-ASCII bytes, is not forwarded.
  const Case cases[] = {
      {{{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "max-age=60"}},
       {"set_status 200", "set_header_by_name content-type=text/html; charset=utf-8 0",
        "set_header_by_name cache-control=max-age=60 0",
        "set_header_by_name Cache-Control=no-store 1", "set_mime_type text/html"}},
      {{},
       {"set_status 200", "set_header_by_name Cache-Control=no-store 1",
        "set_mime_type text/plain"}},
      {{{"Content-Type", "; charset=x"}},
       {"set_status 200", "set_header_by_name content-type=; charset=x 0",
        "set_header_by_name Cache-Control=no-store 1", "set_mime_type"}}, // empty, not text/plain
      {{{"Content-Type", " text/css "},
        {"X-Raw", "caf\xC3\xA9"},
        {"Content-Type", "\ttext/javascript ;x"}},
       {"set_status 200", "set_header_by_name content-type= text/css  0",
        "set_header_by_name content-type=\ttext/javascript ;x 0",
        "set_header_by_name Cache-Control=no-store 1", "set_mime_type text/javascript"}},
  };
  for (const Case& c : cases) {
    // A fresh cell per case keeps one response from leaking into the next.
    ResponseCell cell = make_response_cell();
    cell.with_write([&](std::optional<ServedResponse>& slot) {
      // The {} script list means nothing is injected, so only header handling is under test.
      slot = prepare_served_response({}, PageFrame::Main, response_of(c.headers, "body"));
    });
    cef_response_t* response = cef_sim::make_response();
    // The length starts at 123, so the -1 (length unknown) written by the call is visible.
    std::int64_t length = 123;
    write_response_headers(cell, response, &length, nullptr);
    EXPECT_EQ(length, -1);
    engine_release(response);
    std::vector<std::string> expected = c.calls;
    // calls_on also records the test's own release, so that release ends every expected list.
    expected.push_back("release");
    EXPECT_EQ(calls_on(response), expected) << testing::PrintToString(c.headers);
  }
}

TEST_F(ProtocolServing, EmptyCellSetsNothingAndReadsNothing) {
  ResponseCell cell = make_response_cell();
  cef_response_t* response = cef_sim::make_response();
  std::int64_t length = 123;
  write_response_headers(cell, response, &length, nullptr);
  // A null response with an empty cell is accepted and changes nothing.
  write_response_headers(cell, nullptr, &length, nullptr);
  EXPECT_EQ(length, 123);
  engine_release(response);
  EXPECT_THAT(calls_on(response), ElementsAre("release"));
  char buffer[8];
  // n starts at 7, so the 0 written on the empty read shows the call set it.
  int n = 7;
  EXPECT_FALSE(read_response_body(cell, buffer, 8, &n));
  EXPECT_EQ(n, 0);
}

TEST_F(ProtocolServing, BodyIsReadInPiecesUntilNothingIsLeft) {
  ResponseCell cell = make_response_cell();
  cell.with_write([](std::optional<ServedResponse>& slot) {
    slot = prepare_served_response({}, PageFrame::Main, response_of({}, "0123456789"));
  });
  std::string got;
  std::vector<int> sizes;
  char buffer[4];
  // n starts at -5 to show the negative-size call leaves it untouched.
  int n = -5;
  EXPECT_FALSE(read_response_body(cell, buffer, -1, &n));
  EXPECT_EQ(n, -5) << "a negative request writes nothing";
  EXPECT_FALSE(read_response_body(cell, buffer, 0, &n));
  EXPECT_EQ(n, 0);
  // Reading stops when the call returns false, which happens once all ten bytes are delivered; at
  // that point n is 0.
  while (read_response_body(cell, buffer, 4, &n)) {
    got.append(buffer, static_cast<std::size_t>(n));
    sizes.push_back(n);
  }
  EXPECT_EQ(n, 0);
  EXPECT_EQ(got, "0123456789");
  // Ten bytes through a 4-byte buffer give pieces of 4, 4 and 2.
  EXPECT_THAT(sizes, ElementsAre(4, 4, 2));
  // A null out-pointer after the end still returns false.
  EXPECT_FALSE(read_response_body(cell, buffer, 4, nullptr));
}

// ---- answering the engine's callback once ----

TEST_F(ProtocolServing, ResponderContinuesDroppedResponderCancels) {
  auto work = std::make_shared<ProtocolWork>();
  // The handler is null because the responder is called directly here, without any worker.
  ProtocolRequestContext context{"main", nullptr, script_list({}), make_response_cell(), work};

  cef_callback_t* answered = cef_sim::make_callback();
  // admit takes its own shared reference to the callback (the first add_ref) and returns a ticket
  // only while work is accepted.
  auto ticket = work->admit(EngineRef<cef_callback_t>::share(answered));
  ASSERT_TRUE(ticket);
  wendra::ProtocolResponder responder = make_protocol_responder(context, *ticket);
  // Answering stores the prepared response in the context's cell and continues the callback.
  std::move(responder)(response_of({{"Content-Type", "text/plain"}}, "ok"));
  EXPECT_TRUE(context.cell.with_read([](const auto& slot) { return slot.has_value(); }));

  cef_callback_t* dropped = cef_sim::make_callback();
  {
    // This responder is destroyed without being called, which must cancel its callback.
    wendra::ProtocolResponder unanswered =
        make_protocol_responder(context, *work->admit(EngineRef<cef_callback_t>::share(dropped)));
  }
  EXPECT_EQ(work->waiting_requests(), 0u);
  // The first ticket was already answered, so a second resume is refused.
  EXPECT_FALSE(work->resume(*ticket, ProtocolWork::Resume::Continue)) << "answered once only";

  engine_release(answered);
  engine_release(dropped);
  // In each list the first release drops the work's share after the answer; the last release is
  // the test's own.
  EXPECT_THAT(calls_on(answered), ElementsAre("add_ref", "cont", "release", "release"));
  EXPECT_THAT(calls_on(dropped), ElementsAre("add_ref", "cancel", "release", "release"));
  // Each admission counted a worker, and no worker thread runs here, so the test ends both itself.
  work->worker_done();
  work->worker_done();
}

TEST_F(ProtocolServing, ShutdownCancelsWaitingRequestsAndLaterAnswersAreDroppedQuietly) {
  // The 50 ms bound limits how long shut_down waits for running workers.
  auto work = std::make_shared<ProtocolWork>(std::chrono::milliseconds(50));
  ProtocolRequestContext context{"main", nullptr, script_list({}), make_response_cell(), work};
  cef_callback_t* callback = cef_sim::make_callback();
  auto ticket = work->admit(EngineRef<cef_callback_t>::share(callback));
  // The responder is kept unanswered across the shutdown, so its answer arrives late.
  wendra::ProtocolResponder late = make_protocol_responder(context, *ticket);

  work->shut_down(); // the worker counted by admit never ends: the bound applies
  EXPECT_FALSE(work->accepting());
  EXPECT_FALSE(work->admit(EngineRef<cef_callback_t>::share(callback)));
  engine_release(callback);
  // The shutdown cancels the waiting callback and drops the work's share. The refused admission
  // after it still takes a share and drops it, and the last release is the test's.
  EXPECT_THAT(calls_on(callback),
              ElementsAre("add_ref", "cancel", "release", "add_ref", "release", "release"));

  // The mark lets the test check the ledger only for what happens after it.
  const auto mark = cef_sim::mark();
  std::move(late)(response_of({}, "too late"));
  // The late answer must not touch any engine object.
  EXPECT_TRUE(cef_sim::since(mark).zero()) << "no engine call after the shutdown";
  work->worker_done();
}

// ---- start_protocol_request ----

struct Received {
  // The handler thread fills these fields under the mutex and notifies changed after each call.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> labels;
  std::vector<sigmo::HttpRequest> requests;
  std::vector<std::thread::id> threads;
};

TEST_F(ProtocolServing, WorkerCallsTheHandlerWithLabelAndRequestOnAThreadOfItsOwn) {
  // The handler answers before recording, so by the time the test sees the request, the response
  // is already in the cell.
  auto received = std::make_shared<Received>();
  auto handler = std::make_shared<const wendra::ProtocolHandler>(
      [received](std::string label, sigmo::HttpRequest request,
                 wendra::ProtocolResponder responder) {
        std::move(responder)(response_of({{"Content-Type", "text/plain"}}, "answer"));
        std::lock_guard lock(received->mutex);
        received->labels.push_back(std::move(label));
        received->requests.push_back(std::move(request));
        received->threads.push_back(std::this_thread::get_id());
        received->changed.notify_all();
      });
  auto work = std::make_shared<ProtocolWork>();
  ProtocolRequestContext context{"second", handler, script_list({}), make_response_cell(), work};
  // The uppercase host and the body split across two byte elements check normalisation and joining
  // on the worker path.
  cef_request_t* request = engine_request(
      "http://IPC.localhost/cmd", "POST", {{"Content-Type", "application/json"}},
      std::vector<cef_sim::PostElementSpec>{{Kind::Bytes, "{\"a\":"}, {Kind::Bytes, "1}"}});
  cef_callback_t* callback = cef_sim::make_callback();

  // true means the request was admitted and handed to a worker.
  ASSERT_TRUE(start_protocol_request(context, request, callback));
  {
    std::unique_lock lock(received->mutex);
    // The 5 second bound keeps a handler that is never called from hanging the test.
    ASSERT_TRUE(received->changed.wait_for(lock, std::chrono::seconds(5),
                                           [&] { return !received->requests.empty(); }));
  }
  // Waiting for the worker count to reach zero makes sure the continue and the work's release have
  // happened before the calls are checked.
  while (work->running_workers() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_THAT(received->labels, ElementsAre("second"));
  const sigmo::HttpRequest& got = received->requests.at(0);
  EXPECT_EQ(got.method.as_str(), "POST");
  // The host arrives lowercased, as in the URL normalisation test.
  EXPECT_EQ(got.uri, "http://ipc.localhost/cmd");
  EXPECT_THAT(header_lines(got.headers), ElementsAre("content-type: application/json"));
  EXPECT_EQ(text_of(got.body), "{\"a\":1}");
  EXPECT_NE(received->threads.at(0), std::this_thread::get_id());
  EXPECT_TRUE(context.cell.with_read([](const auto& slot) { return slot.has_value(); }));

  engine_release(request);
  engine_release(callback);
  // add_ref comes from admission, cont from the answer, the first release from the work dropping
  // its share, and the last release is the test's.
  EXPECT_THAT(calls_on(callback), ElementsAre("add_ref", "cont", "release", "release"));
}

TEST_F(ProtocolServing, RequestIsRefusedWithoutCallbackForABadUrlAndAfterShutdown) {
  // The handler must never run, because every request below is refused.
  auto handler = std::make_shared<const wendra::ProtocolHandler>(
      [](std::string, sigmo::HttpRequest, wendra::ProtocolResponder) { ADD_FAILURE(); });
  auto work = std::make_shared<ProtocolWork>();
  ProtocolRequestContext context{"main", handler, script_list({}), make_response_cell(), work};
  cef_request_t* good = engine_request();
  cef_request_t* bad = engine_request("not a url");
  cef_callback_t* callback = cef_sim::make_callback();

  // A null callback, a null request and an unparsable URL are all refused before admission.
  EXPECT_FALSE(start_protocol_request(context, good, nullptr));
  EXPECT_FALSE(start_protocol_request(context, nullptr, callback));
  EXPECT_FALSE(start_protocol_request(context, bad, callback));
  work->shut_down();
  // After shut_down, admission is refused.
  EXPECT_FALSE(start_protocol_request(context, good, callback));
  EXPECT_EQ(work->running_workers(), 0u);

  engine_release(good);
  engine_release(bad);
  engine_release(callback);
  // The bad-URL refusal took no reference, so the only add_ref and release before the test's own
  // come from the refused admission after shutdown.
  EXPECT_THAT(calls_on(callback), ElementsAre("add_ref", "release", "release"))
      << "only the refused admission touched it";
}

// ---- the factory's search ----

TEST_F(ProtocolServing, FactoryFindsTheHandlerOfTheWebViewWhoseBrowserAsks) {
  SharedRuntimeState state;
  // Each web view gets a label, a browser id, a single do-nothing handler for one protocol and an
  // init script named after its label. It is appended to its window's web view list.
  auto add = [&](std::uint32_t window_id, std::string label, std::int32_t browser_id,
                 std::string protocol) {
    WebviewEntry webview{};
    webview.label = label;
    webview.browser_id_cell = ThreadSafeCell<std::int32_t>(browser_id);
    std::map<std::string, wendra::ProtocolHandler> protocols;
    protocols[protocol] = [](std::string, sigmo::HttpRequest, wendra::ProtocolResponder) {};
    webview.protocol_table = share_protocol_handlers(std::move(protocols));
    webview.init_scripts = script_list({"init_" + label + "()"});
    state.windows.with_write(
        [&](WindowTable& table) { table[window_id].webviews.push_back(std::move(webview)); });
  };
  // Browser id 0 stands for a web view whose browser does not exist yet, so it never matches the
  // ids asked for below.
  add(1, "not-yet-created", 0, "wendra");
  add(1, "a", 5, "ipc");
  add(2, "b", 6, "wendra");
  add(2, "b-again", 6, "ipc"); // a later web view of the same window is never looked at

  // One payload per scheme; a lookup needs both the scheme and the browser id to match.
  const SchemeHandlerFactoryPayload wendra{state, "wendra"};
  const SchemeHandlerFactoryPayload ipc{state, "ipc"};
  EXPECT_FALSE(find_protocol_request(wendra, 5)) << "its web view has no such protocol";
  // Browser 6 first matches "b", which has only wendra, so the ipc handler of "b-again" is never
  // reached.
  EXPECT_FALSE(find_protocol_request(ipc, 6));
  EXPECT_FALSE(find_protocol_request(ipc, 7)) << "no web view has that browser";
  std::optional<ProtocolRequestContext> first = find_protocol_request(wendra, 6);
  std::optional<ProtocolRequestContext> second = find_protocol_request(wendra, 6);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->label, "b");
  EXPECT_EQ((*first->scripts)[0].script, "init_b()");
  // Every context shares the state's single work object, so one shutdown covers all requests.
  EXPECT_TRUE(first->work == state.protocol_work);
  EXPECT_FALSE(first->cell.same_cell(second->cell)) << "each request has its own cell";
  EXPECT_EQ(find_protocol_request(ipc, 5)->label, "a");

  // A request with no browser finds no web view, so create returns null.
  cef_scheme_handler_factory_t* factory = make_custom_scheme_handler_factory(state, "wendra");
  EXPECT_EQ(factory->create(factory, nullptr, nullptr, nullptr, engine_request()), nullptr)
      << "a request no browser made";
  // The factory's reference is released so the ledger ends at zero.
  engine_release(factory);
}

// ---- the resource handler's slots ----

TEST_F(ProtocolServing, ResourceHandlerSlotsAnswerAsTheEngineExpects) {
  auto work = std::make_shared<ProtocolWork>();
  ProtocolRequestContext context{"main", nullptr, script_list({}), make_response_cell(), work};
  // The cell is filled in advance with "abc", since no handler runs here.
  context.cell.with_write([](std::optional<ServedResponse>& slot) {
    slot = prepare_served_response({}, PageFrame::Main, response_of({}, "abc"));
  });
  // The resource handler holds its own share of the cell, which is checked at the end.
  cef_resource_handler_t* handler = make_custom_scheme_resource_handler(context);

  cef_request_t* request = engine_request();
  cef_callback_t* callback = cef_sim::make_callback();
  // The out flag starts at 7, so it is visible that open leaves it alone.
  int handle_request = 7;
  // The extra references cover those the handler's slots take over and release, so the test's own
  // references stay valid.
  engine_add_ref(request);
  engine_add_ref(callback);
  EXPECT_EQ(handler->open(handler, request, &handle_request, callback), 0);
  EXPECT_EQ(handle_request, 7);

  std::int64_t skipped = 5;
  // skip answers 0 and leaves the skipped count as it was; the skip callback object is created for
  // this call and handed over.
  EXPECT_EQ(handler->skip(handler, 3, &skipped,
                          static_cast<cef_resource_skip_callback_t*>(
                              cef_sim::make_base_object("cef_resource_skip_callback_t"))),
            0);
  EXPECT_EQ(skipped, 5);
  // read_response takes over this callback reference as well.
  engine_add_ref(callback);
  int n = 9;
  // read_response answers 0 and writes nothing to n.
  EXPECT_EQ(handler->read_response(handler, nullptr, 4, &n, callback), 0);
  EXPECT_EQ(n, 9);
  char buffer[8];
  // read answers 1 and copies the whole stored body in one call.
  EXPECT_EQ(handler->read(handler, buffer, 8, &n,
                          static_cast<cef_resource_read_callback_t*>(
                              cef_sim::make_base_object("cef_resource_read_callback_t"))),
            1);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "abc");
  handler->cancel(handler);

  engine_release(handler);
  engine_release(request);
  engine_release(callback);
  // After the handler's release, only the context's own share of the cell is left.
  EXPECT_EQ(context.cell.use_count(), 1) << "the handler's share went with it";
}

} // namespace
} // namespace runtime
