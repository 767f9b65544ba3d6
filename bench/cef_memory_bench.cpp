// Memory of a long run: 10,000 page requests through a custom-protocol factory in one process,
// as the application serves its own pages, without test control's records. Prints resident
// memory after the first 1,000 requests and after all of them; exits 1 when it grew more than
// 10%. CEF_MEMORY_BENCH_TRACE=1 also prints it every 1,000 requests, and the ledger's sizes.
#include "cef_api/cef_api.h"
#include "cef_sim/control.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int kRequests = 10'000;
constexpr int kBaseline = 1'000;

// A runtime object that deletes itself (as a `Self`) at its last release, as the runtime's do.
template <class T, class Self> struct Owned {
  T api{};
  std::atomic<int> refs{1};
  Owned() {
    auto& b = *reinterpret_cast<cef_base_ref_counted_t*>(&api);
    b.size = sizeof(T);
    b.add_ref = [](cef_base_ref_counted_t* self) { from(self)->refs++; };
    b.release = [](cef_base_ref_counted_t* self) {
      if (--from(self)->refs == 0) {
        delete static_cast<Self*>(from(self));
        return 1;
      }
      return 0;
    };
    b.has_one_ref = [](cef_base_ref_counted_t* self) { return from(self)->refs == 1 ? 1 : 0; };
    b.has_at_least_one_ref = [](cef_base_ref_counted_t* self) {
      return from(self)->refs >= 1 ? 1 : 0;
    };
  }
  static Owned* from(void* self) { return reinterpret_cast<Owned*>(self); }
};

template <class T> void release(T* object) {
  if (object != nullptr) {
    auto* base = reinterpret_cast<cef_base_ref_counted_t*>(object);
    base->release(base);
  }
}

std::atomic<int> served{0};

// An 8 KB page, so a document kept per request would show.
const std::string& page() {
  static const std::string body =
      "<html><head><title>Page</title></head><body>" + std::string(8192, 'x') + "</body></html>";
  return body;
}

struct Handler : Owned<cef_resource_handler_t, Handler> {
  std::size_t offset = 0;
  Handler() {
    api.open = [](cef_resource_handler_t* self, cef_request_t* request, int* handle,
                  cef_callback_t* callback) {
      static_cast<Handler*>(from(self))->offset = 0;
      release(request);
      release(callback);
      *handle = 1;
      return 1;
    };
    api.get_response_headers = [](cef_resource_handler_t*, cef_response_t* response,
                                  int64_t* length, cef_string_t*) {
      response->set_status(response, 200);
      cef_string_t mime{};
      cef_string_utf8_to_utf16("text/html", 9, &mime);
      response->set_mime_type(response, &mime);
      cef_string_utf16_clear(&mime);
      release(response);
      *length = static_cast<int64_t>(page().size());
    };
    api.read = [](cef_resource_handler_t* self, void* out, int size, int* n,
                  cef_resource_read_callback_t* callback) {
      release(callback);
      auto* h = static_cast<Handler*>(from(self));
      std::size_t left = page().size() - h->offset;
      *n = static_cast<int>(std::min<std::size_t>(left, static_cast<std::size_t>(size)));
      std::memcpy(out, page().data() + h->offset, static_cast<std::size_t>(*n));
      h->offset += static_cast<std::size_t>(*n);
      if (*n > 0 && h->offset == page().size()) {
        served++; // the whole page went out
      }
      return *n > 0 ? 1 : 0;
    };
    api.cancel = [](cef_resource_handler_t*) {};
    // Never called once `open` handled the request; filled so no request leaves a finding.
    api.process_request = [](cef_resource_handler_t*, cef_request_t* request,
                             cef_callback_t* callback) {
      release(request);
      release(callback);
      return 0;
    };
    api.skip = [](cef_resource_handler_t*, int64_t, int64_t* skipped,
                  cef_resource_skip_callback_t* callback) {
      release(callback);
      *skipped = -2;
      return 0;
    };
    api.read_response = [](cef_resource_handler_t*, void*, int, int* n, cef_callback_t* callback) {
      release(callback);
      *n = 0;
      return 0;
    };
  }
};

// One handler serves every request in turn (they run one after another), so the engine checks
// its empty slots once, as it would for a runtime that reuses a handler.
struct Factory : Owned<cef_scheme_handler_factory_t, Factory> {
  Handler* handler = new Handler;
  ~Factory() { release(&handler->api); }
  Factory() {
    api.create = [](cef_scheme_handler_factory_t* self, cef_browser_t* browser, cef_frame_t* frame,
                    const cef_string_t*, cef_request_t* request) -> cef_resource_handler_t* {
      release(browser);
      release(frame);
      release(request);
      Handler* handler = static_cast<Factory*>(from(self))->handler;
      handler->refs++;
      return &handler->api;
    };
  }
};

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Loop work until `count` pages were served and the UI queue is drained.
bool pump_until_served(int count) {
  return cef_sim::pump_until(
      [count] { return served.load() >= count && cef_sim::pending_ui_tasks() == 0; },
      std::chrono::seconds(10));
}

} // namespace

int main() {
  // Empty slots of the bare client are expected; reading the ledger's findings is all this
  // uses of test control (records stay off, as in the application).
  cef_sim::allow(cef_sim::Finding::EmptyRuntimeSlot);
  cef_api_hash(CEF_API_VERSION, 0);
  cef_main_args_t args{};
  cef_settings_t settings{};
  settings.size = sizeof settings;
  settings.no_sandbox = 1;
  if (cef_initialize(&args, &settings, nullptr, nullptr) != 1) {
    std::fprintf(stderr, "cef_initialize failed\n");
    return 2;
  }
  cef_request_context_t* context = cef_request_context_get_global_context();
  cef_string_t scheme{};
  cef_string_t domain{};
  cef_string_utf8_to_utf16("sigmo", 5, &scheme);
  cef_string_utf8_to_utf16("app", 3, &domain);
  context->register_scheme_handler_factory(context, &scheme, &domain, &(new Factory)->api);
  release(context);

  struct Client : Owned<cef_client_t, Client> {};
  auto* client = new Client;
  cef_window_info_t info{};
  info.size = sizeof info;
  info.bounds = {0, 0, 800, 600};
  cef_string_t url{};
  cef_string_utf8_to_utf16("sigmo://app/index.html", 22, &url);
  cef_browser_t* browser =
      cef_browser_host_create_browser_sync(&info, &client->api, &url, nullptr, nullptr, nullptr);
  long baseline = 0;
  bool ok = browser != nullptr && pump_until_served(1);
  for (int i = 2; ok && i <= kRequests; ++i) {
    browser->reload(browser);
    ok = pump_until_served(i);
    if (std::getenv("CEF_MEMORY_BENCH_TRACE") != nullptr && i % 1000 == 0) {
      std::printf("%d %ld\n", i, resident_kb());
    }
    if (i == kBaseline) {
      baseline = resident_kb();
    }
  }
  long after = resident_kb();
  if (std::getenv("CEF_MEMORY_BENCH_TRACE") != nullptr) {
    auto book = cef_sim::ledger();
    std::printf("notes %zu findings %zu calls %zu\n", book.notes.size(), book.findings.size(),
                cef_sim::calls().size());
  }
  if (browser != nullptr) {
    cef_browser_host_t* host = browser->get_host(browser);
    host->try_close_browser(host);
    release(host);
    cef_sim::pump_until([browser] { return browser->is_valid(browser) == 0; },
                        std::chrono::seconds(10));
    release(browser);
  }
  cef_shutdown();
  cef_string_utf16_clear(&scheme);
  cef_string_utf16_clear(&domain);
  cef_string_utf16_clear(&url);
  if (!ok) {
    std::fprintf(stderr, "stopped after %d pages\n%s", served.load(),
                 cef_sim::ledger().describe().c_str());
    return 2;
  }
  double growth = baseline > 0 ? 100.0 * static_cast<double>(after - baseline) / baseline : 0.0;
  std::printf("cef_memory_bench: %d page requests; resident %ld kB after %d, %ld kB after all "
              "(%+.1f%%)\n",
              kRequests, baseline, kBaseline, after, growth);
  return growth <= 10.0 ? 0 : 1;
}
