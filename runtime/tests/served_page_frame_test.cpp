// Served pages by the document they are for: a page that declares no encoding is read by the
// browser in its parent frame's, which the road cannot see, so it takes scripts only as a main
// frame's document, and there it is declared UTF-8 only where a byte outside ASCII needs it; a
// page that declares its encoding takes them in any frame.
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/request_handler/protocol_worker.h"
#include "runtime/cef_impl/request_handler/script_hash.h"

#include "cef_sim/control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace runtime::served_page_frame {
namespace {

using testing::ElementsAre;

// Copies the bytes one for one into a string, so bodies can be compared with literals.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Renders each header as "name: value"; the expectations spell the name "content-type" although
// page_of appends "Content-Type".
std::vector<std::string> header_lines(const sigmo::HeaderMap& headers) {
  std::vector<std::string> lines;
  for (const sigmo::Header& header : headers) {
    lines.push_back(std::string(header.name.as_str()) + ": " + std::string(header.value.bytes()));
  }
  return lines;
}

// A handler response with one Content-Type header and the given body; .value() unwraps the
// append's result.
sigmo::HttpResponse page_of(const std::string& content_type, const std::string& body) {
  sigmo::HttpResponse response;
  (void)response.headers.append("Content-Type", content_type).value();
  response.body = sigmo::HttpBody(std::vector<std::uint8_t>(body.begin(), body.end()));
  return response;
}

// Each text becomes an InitializationScript with false as its second field, and the list is hashed
// and shared as a const vector, in the form a request context holds.
ScriptList script_list(std::vector<std::string> texts) {
  std::vector<wendra::InitializationScript> scripts;
  for (std::string& text : texts) {
    scripts.push_back({std::move(text), false});
  }
  return std::make_shared<const std::vector<ScriptWithHash>>(hash_init_scripts(std::move(scripts)));
}

// Used only to label failure messages.
const char* name_of(PageFrame frame) {
  return frame == PageFrame::Main ? "main frame" : "other frame";
}

class ServedPageFrame : public ::testing::Test {
protected:
  void SetUp() override { cef_sim::reset(); }
  // Every test must leave the simulated engine's ledger at zero and no handler objects of the
  // runtime alive.
  void TearDown() override {
    EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
    EXPECT_EQ(live_handler_blocks.load(), 0) << "handler objects of the runtime still alive";
  }
};

// An empty or unknown charset parameter names nothing: the browser falls back as for none.
TEST_F(ServedPageFrame, UndeclaredPageTakesScriptsOnlyInTheMainFrameAndACharsetOnlyForNonAscii) {
  const std::string ascii_script = "A();";
  // Its body holds bytes outside ASCII, so in a main frame it forces the charset declaration.
  const std::string non_ascii_script = "t = '\xC3\xA9';";
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    std::string script;
    PageFrame frame;
    // Empty means the body and header must come back unchanged.
    std::string served_type; // empty: served as the handler gave it
  };
  std::vector<Case> cases;
  // Plain, upper case with a parameter, an empty charset and an unknown charset: all four count as
  // declaring no encoding.
  for (const std::string content_type :
       {"text/html", "TEXT/HTML ; q=1", "text/html; charset=", "text/html; charset=bogus"}) {
    const std::size_t params = content_type.find(';');
    // The charset goes in right after the media type, before any existing parameters: "TEXT/HTML ;
    // q=1" has ';' at 10 and becomes "TEXT/HTML ; charset=utf-8; q=1"; "text/html" becomes
    // "text/html; charset=utf-8".
    const std::string declared =
        params == std::string::npos
            ? content_type + "; charset=utf-8"
            : content_type.substr(0, params) + "; charset=utf-8" + content_type.substr(params);
    // All ASCII in a main frame: scripts go in, the Content-Type stays as given.
    cases.push_back({"ASCII page and script", content_type, "<p>a<img src=x onerror=f()>b</p>",
                     ascii_script, PageFrame::Main, content_type});
    cases.push_back({"non-ASCII page", content_type, "<p>caf\xC3\xA9", ascii_script,
                     PageFrame::Main, declared});
    cases.push_back(
        {"non-ASCII script", content_type, "<p>x", non_ascii_script, PageFrame::Main, declared});
    // The same three pages outside the main frame come back untouched: no scripts, no charset.
    cases.push_back({"ASCII page and script", content_type, "<p>a<img src=x onerror=f()>b</p>",
                     ascii_script, PageFrame::Other, ""});
    cases.push_back(
        {"non-ASCII page", content_type, "<p>caf\xC3\xA9", ascii_script, PageFrame::Other, ""});
    cases.push_back(
        {"non-ASCII script", content_type, "<p>x", non_ascii_script, PageFrame::Other, ""});
  }
  for (const Case& c : cases) {
    ServedResponse served =
        prepare_served_response(*script_list({c.script}), c.frame, page_of(c.content_type, c.body));
    const std::string where = std::string(c.name) + ", " + c.content_type + ", " + name_of(c.frame);
    if (c.served_type.empty()) {
      EXPECT_EQ(text_of(served.body), c.body) << where;
      EXPECT_THAT(header_lines(served.headers), ElementsAre("content-type: " + c.content_type))
          << where;
    } else {
      // Scripts are prepended as one <script> element in front of the original body.
      EXPECT_EQ(text_of(served.body), "<script>" + c.script + "</script>" + c.body) << where;
      EXPECT_THAT(header_lines(served.headers), ElementsAre("content-type: " + c.served_type))
          << where;
    }
  }
}

// The browser reads these as they say in any frame, so the scripts go in as for a top page.
TEST_F(ServedPageFrame, DeclaredPageTakesScriptsInEveryFrame) {
  struct Case {
    std::string content_type;
    std::string body;
    std::string served_type;
  };
  // The encoding is declared by a charset parameter, a byte-order mark, a meta charset or an XML
  // declaration; a charset found in the body is added to the header, while the byte-order-mark
  // page keeps "text/html".
  const Case cases[] = {
      {"text/html; charset=utf-8", "<p>caf\xC3\xA9", "text/html; charset=utf-8"},
      {"text/html; charset=windows-1252", "<p>caf\xE9", "text/html; charset=windows-1252"},
      {"text/html", "\xEF\xBB\xBF<p>caf\xC3\xA9", "text/html"},
      {"text/html", "<meta charset=windows-1252><p>caf\xE9", "text/html; charset=windows-1252"},
      {"text/html", "<meta charset=utf-8><p>x", "text/html; charset=utf-8"},
      {"text/html", "<?xml version=\"1.0\" encoding=\"shift_jis\"?><p>\x8E\xCA",
       "text/html; charset=shift_jis"},
  };
  for (const PageFrame frame : {PageFrame::Main, PageFrame::Other}) {
    for (const Case& c : cases) {
      ServedResponse served =
          prepare_served_response(*script_list({"A();"}), frame, page_of(c.content_type, c.body));
      // Only checks that the script is present somewhere; its position is covered by the previous
      // test.
      EXPECT_NE(text_of(served.body).find("<script>A();</script>"), std::string::npos)
          << c.content_type << " " << c.body << ", " << name_of(frame);
      EXPECT_THAT(header_lines(served.headers), ElementsAre("content-type: " + c.served_type))
          << c.content_type << " " << c.body << ", " << name_of(frame);
    }
  }
}

// A fresh process, so the line is not already said by another test.
TEST_F(ServedPageFrame, UndeclaredPageOutsideTheMainFrameIsSaidOnce) {
  // The threadsafe style re-runs the test binary for the child, so the once-only state starts
  // fresh there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string line = "[wendra-cef] served a page without its initialization scripts: it "
                           "declares no encoding and is not a main frame's document";
  auto said = [&](const std::string& err) {
    std::size_t count = 0;
    // Counts every occurrence in the child's stderr.
    for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) {
      ++count;
    }
    return count;
  };
  // The child serves the undeclared page twice outside the main frame and exits with 0; the line
  // must appear exactly once.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 2; ++i) {
          (void)prepare_served_response(*script_list({"A();"}), PageFrame::Other,
                                        page_of("text/html", "<p>x"));
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), testing::ResultOf(said, 1u));
}

// The frame travels from the request's context to the stored answer.
TEST_F(ServedPageFrame, ResponderServesAsTheContextsFrame) {
  // One ProtocolWork serves both frames; each iteration admits a ticket and ends it with
  // worker_done.
  auto work = std::make_shared<ProtocolWork>();
  for (const PageFrame frame : {PageFrame::Main, PageFrame::Other}) {
    ProtocolRequestContext context{"main", nullptr, script_list({"A();"}), make_response_cell(),
                                   work};
    // Set after construction, so the responder must take the frame from the context.
    context.frame = frame;
    cef_callback_t* callback = cef_sim::make_callback();
    // admit can refuse, and yields no ticket then; the test stops here if so.
    auto ticket = work->admit(EngineRef<cef_callback_t>::share(callback));
    ASSERT_TRUE(ticket);
    // The responder stores the prepared answer in the context's cell instead of returning it.
    make_protocol_responder(context, *ticket)(page_of("text/html", "<p>x"));
    const std::string body =
        context.cell.with_read([](const auto& slot) { return text_of(slot.value().body); });
    EXPECT_EQ(body, frame == PageFrame::Main ? "<script>A();</script><p>x" : "<p>x")
        << name_of(frame);
    // Drops the test's own reference to the callback; share did not take it over.
    engine_release(callback);
    // Ends the admitted work, so the next iteration and TearDown find no work left open.
    work->worker_done();
  }
}

} // namespace
} // namespace runtime::served_page_frame
