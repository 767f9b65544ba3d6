// Test control's settings and injected failures, read by the engine. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cef_engine {

enum class Injection {
  CommandLineCreate,
  Initialize,
  TaskRunner,
  Posts,
  WindowCreate,
  BrowserViewCreate,
  BrowserCreate,
  ImageCreate,
  AddBitmap,
  Count
};

// True when an injected failure applies to this call (and uses it up).
bool consume(Injection injection);
void set_injection(Injection injection, unsigned times);

// Test control's process arguments, else /proc/self/cmdline; program first.
std::vector<std::string> process_arguments();
void set_process_arguments_override(std::optional<std::vector<std::string>> arguments);

// Test control's result, else CEF_SIM_SUBPROCESS_RESULT, else 0.
int subprocess_result();
void set_subprocess_result_override(std::optional<int> result);

bool context_initialized_posted();
void set_context_initialized_posted_flag(bool posted);
bool reinitialize_allowed();
void set_reinitialize_allowed(bool allowed);

// Part 2's settings, read by windows and browsers.
struct ViewSettings {
  int inset_left = 8;
  int inset_top = 31;
  int inset_right = 8;
  int inset_bottom = 8;
  bool callbacks_posted = false;
  bool initial_about_blank = false;
};
ViewSettings view_settings();
// Runs `change` under the control state's lock: it must not call out.
void change_view_settings(const std::function<void(ViewSettings&)>& change);

void reset_control_state();

} // namespace cef_engine
