// The application of the cef_whole_process test, as a runtime would drive the engine: one Views
// window with a browser view on a virtual site, loop work until the window has closed, the script
// failed or the time limit (second argument, ms) passed, then cef_shutdown. CEF_SIM_EVENT_LOG and
// CEF_SIM_SCRIPT come from the environment. Exits 0 when the ledger ends clean and at zero.
#include "views_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

cef_sim::VirtualAnswer serve(const cef_sim::VirtualRequest& request) {
  cef_sim::VirtualAnswer answer;
  answer.headers = {{"X-Served-By", "wendra"}};
  if (request.url.ends_with("/data.json")) {
    answer.mime_type = "application/json";
    answer.body = R"({"answer":42})";
  } else {
    answer.body = "<html><head><title>Wendra</title></head><body>hello</body></html>";
  }
  return answer;
}

bool window_closed() {
  auto windows = cef_sim::windows();
  return !windows.empty() && windows.front().closed;
}

// A failed script runs no further step, so nothing is left to wait for.
bool script_failed() {
  const char* path = std::getenv("CEF_SIM_EVENT_LOG");
  if (path == nullptr) {
    return false;
  }
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    if (line.find(R"("event":"script_failed")") != std::string::npos) {
      return true;
    }
  }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  using namespace cef_test;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <cache folder> <time limit ms>\n", argv[0]);
    return 2;
  }
  cef_sim::add_virtual_site("http://wendra.test", &serve);
  cef_sim::allow(cef_sim::Finding::ShutdownWithOpenBrowsers); // a script may leave it open
  cef_sim::allow(cef_sim::Finding::EmptyRuntimeSlot);         // the test objects fill few slots
  cef_api_hash(CEF_API_VERSION, 0);
  cef_settings_t settings = default_settings();
  cef_string_utf8_to_utf16(argv[1], std::strlen(argv[1]), &settings.cache_path);
  cef_main_args_t args{};
  int started = cef_initialize(&args, &settings, nullptr, nullptr);
  cef_string_utf16_clear(&settings.cache_path);
  if (started != 1) {
    std::fprintf(stderr, "cef_initialize answered %d\n", started);
    return 1;
  }
  {
    TestWindowDelegate window_delegate;
    TestBrowserViewDelegate view_delegate;
    TestClient client;
    cef_window_t* window = cef_window_create_top_level(window_delegate.give());
    EngineString url("http://wendra.test/index.html");
    cef_browser_settings_t browser_settings{};
    browser_settings.size = sizeof browser_settings;
    cef_browser_view_t* view = cef_browser_view_create(client.give(), url.get(), &browser_settings,
                                                       nullptr, nullptr, view_delegate.give());
    window->base.add_child_view(&window->base, reinterpret_cast<cef_view_t*>(view));
    window->show(window);
    release(window);

    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(argv[2]));
    while (!window_closed() && !script_failed() && std::chrono::steady_clock::now() < until) {
      cef_do_message_loop_work();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    cef_do_message_loop_work();
    cef_shutdown();
  }
  cef_sim::Ledger book = cef_sim::ledger();
  if (!book.zero()) {
    std::fprintf(stderr, "%s", book.describe().c_str());
    return 1;
  }
  return 0;
}
