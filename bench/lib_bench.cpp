// Costs of the general code on the paths that run per request: every HTML page a custom protocol
// serves is parsed and serialized again in full, every request URL is parsed, and every string
// that crosses to the engine is converted to UTF-16.
#include "lib/html.h"
#include "lib/text.h"
#include "lib/url.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string small_page() {
  return "<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Orbel Sigmo</title>\n<link rel=\"stylesheet\" href=\"/src/app.css\">\n"
         "<script type=\"module\" src=\"/src/main.js\"></script>\n</head>\n<body>\n"
         "<main class=\"layout\"><aside class=\"sidebar\"><h1>Orbel Sigmo</h1>"
         "<label class=\"drop\" id=\"drop\"><input id=\"file\" type=\"file\" accept=\"image/png\">"
         "<span>PNG</span></label><p id=\"status\"></p></aside>"
         "<section class=\"panel\"><h2>Source</h2><img id=\"source\" alt=\"\"></section>"
         "<section class=\"panel\"><h2>SVG</h2><img id=\"svg\" alt=\"\"></section></main>\n"
         "</body>\n</html>\n";
}

// A page of about 1 MiB: many rows of ordinary markup with attributes, text and entities.
std::string large_page() {
  std::string page = "<!DOCTYPE html><html><head><title>t</title></head><body><table>";
  while (page.size() < (1u << 20))
    page += "<tr class=\"row\"><td data-x=\"1 &amp; 2\">cell &lt;a&gt; text</td>"
            "<td><a href=\"/x?y=1&amp;z=2\">link</a></td></tr>\n";
  return page + "</table></body></html>";
}

void round_trip(benchmark::State& state, const std::string& page) {
  for (auto _ : state) {
    sigmo::html::Document document = sigmo::html::parse_document(page);
    benchmark::DoNotOptimize(sigmo::html::serialize(document.node()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_HtmlRoundTripSmallPage(benchmark::State& state) {
  round_trip(state, small_page());
}
BENCHMARK(BM_HtmlRoundTripSmallPage);

void BM_HtmlRoundTripLargePage(benchmark::State& state) {
  round_trip(state, large_page());
}
BENCHMARK(BM_HtmlRoundTripLargePage)->Unit(benchmark::kMillisecond);

void BM_UrlParse(benchmark::State& state) {
  const char* inputs[] = {"http://wendra.localhost/index.html", "http://127.0.0.1:9860/health",
                          "about:blank", "https://ipc.localhost/gui_session?x=%20y#frag"};
  for (auto _ : state)
    for (const char* input : inputs)
      benchmark::DoNotOptimize(sigmo::Url::parse(input));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * std::size(inputs)));
}
BENCHMARK(BM_UrlParse);

void BM_Utf8ToUtf16(benchmark::State& state) {
  std::string text;
  while (text.size() < 64 * 1024)
    text += "window.__ORBEL_SIGMO__ = { apiBase: 'http://127.0.0.1:9860' }; 한글 텍스트 ";
  for (auto _ : state)
    benchmark::DoNotOptimize(sigmo::utf8_to_utf16_lossy(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8ToUtf16);

} // namespace
