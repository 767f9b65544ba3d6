// Costs of the general code on the paths that run per request: every HTML page a custom protocol
// serves is parsed and serialized again in full, every request URL is parsed, and every string
// that crosses to the engine is converted to UTF-16.
#include "lib/html.h"
#include "lib/text.h"
#include "lib/url.h"

#include "pages.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using bench_pages::large_page;
using bench_pages::small_page;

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
