// A whole process of the runtime, for the tests that need the process's own arguments or its
// end: start-up (browser or sub-process role, by the arguments), the run loop until an exit
// request, then the engine's ledger on standard output. Set by the environment:
//   RT_HELPER_SCHEMES    deep-link schemes, comma-separated
//   RT_HELPER_EXIT_CODE  the code of the exit request (default 0)
//   RT_HELPER_WAIT_URL   "1": print "ready" and run until a URLs-opened event (at most 10 s)
//   RT_HELPER_SWITCHES   the framework's switches, comma-separated "name" or "name=value"; at the
//                        process's end (a sub-process's too) each addition the engine's command
//                        lines received is printed, one line each
#include "runtime/lib/posting.h"
#include "runtime/lib/run_loop.h"
#include "runtime/lib/startup.h"

#include "cef_sim/control.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace runtime;
using wendra::RunLoopEvent;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) {
    out.push_back(item);
  }
  return out;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::vector<wendra::SwitchEntry> switch_entries(const std::string& text) {
  std::vector<wendra::SwitchEntry> entries;
  for (const std::string& item : split(text)) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) {
      entries.push_back({item, std::nullopt});
    } else {
      entries.push_back({item.substr(0, equals), item.substr(equals + 1)});
    }
  }
  return entries;
}

// Runs at exit, also after a sub-process's end inside the start-up.
void print_command_line_additions() {
  const std::string prefix = "cef_command_line_t::";
  for (const auto& call : cef_sim::calls(prefix + "append_")) {
    say(call.name.substr(prefix.size()) + " " + call.arguments);
  }
}

} // namespace

int main() {
  wendra::RuntimeStartArgs args{"org.example.helper", {"wendra"}, {}};
  if (auto schemes = split(env("RT_HELPER_SCHEMES")); !schemes.empty()) {
    args.startup_items.push_back({wendra::StartupItem::DeepLinkSchemes{schemes}});
  }
  const std::int32_t exit_code = std::atoi(env("RT_HELPER_EXIT_CODE").c_str());
  const bool wait_for_url = env("RT_HELPER_WAIT_URL") == "1";
  if (auto switches = switch_entries(env("RT_HELPER_SWITCHES")); !switches.empty()) {
    args.startup_items.push_back({wendra::StartupItem::Switches{std::move(switches)}});
    cef_sim::keep_records(true); // the call log, read at exit, is kept only with the records
    std::atexit(&print_command_line_additions);
  }

  CefRuntime runtime = init_cef_runtime(std::move(args));
  UiDispatchHandle handle = runtime.handle;
  const auto started = std::chrono::steady_clock::now();
  bool asked = false;
  bool ready_said = false;
  const std::int32_t code = run_event_loop(std::move(runtime), [&](RunLoopEvent event) {
    const bool opened = std::holds_alternative<RunLoopEvent::UrlsOpened>(event.kind);
    if (opened) {
      const auto& urls = std::get<RunLoopEvent::UrlsOpened>(event.kind).urls;
      say("url " + urls.front().href() + (cef_sim::is_ui_thread() ? " on UI" : " off UI"));
    }
    const bool idle = std::holds_alternative<RunLoopEvent::LoopIdle>(event.kind);
    if (asked || !(idle || opened)) {
      return;
    }
    if (wait_for_url) {
      if (!ready_said) {
        ready_said = true;
        say("ready");
      }
      const bool timed_out = std::chrono::steady_clock::now() - started > std::chrono::seconds(10);
      if (!opened && !timed_out) {
        cef_sim::request_pump(50); // the idle loop sleeps: come back to look at the time
        return;
      }
    }
    asked = true;
    (void)post_to_ui_thread(handle, UiMessage{UiMessage::ExitRequest{exit_code}});
  });
  for (const auto& relaunch : cef_sim::relaunches()) {
    std::string line = "relaunch";
    for (const auto& argument : relaunch.arguments) {
      line += " " + argument;
    }
    say(line);
  }
  const auto ledger = cef_sim::ledger();
  say(ledger.zero() ? "ledger zero" : "ledger " + ledger.describe());
  return code;
}
