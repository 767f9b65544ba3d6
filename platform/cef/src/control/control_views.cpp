// Test control, part 2: displays, windows, browsers and images.
#include "browser/browser_objects.h"
#include "browser/browser_state.h"
#include "browser/close.h"
#include "cef_sim/control.h"
#include "content/simulated_backend.h"
#include "control/enum_pairs.h"
#include "control/inspection.h"
#include "control/user_actions.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "views/display.h"
#include "views/user_window.h"

namespace cef_sim {

using namespace cef_engine;

void set_displays(std::vector<DisplaySpec> displays) {
  std::vector<cef_engine::DisplaySpec> specs;
  for (const DisplaySpec& d : displays) {
    // Each spec is converted field by field, keeping the list's order.
    specs.push_back({d.bounds, d.work_area, d.scale, d.primary});
  }
  set_display_specs(std::move(specs));
}

void set_frame_insets(int left, int top, int right, int bottom) {
  change_view_settings([=](ViewSettings& s) {
    s.inset_left = left;
    s.inset_top = top;
    s.inset_right = right;
    s.inset_bottom = bottom;
  });
}

void set_view_callbacks_posted(bool posted) {
  change_view_settings([=](ViewSettings& s) { s.callbacks_posted = posted; });
}

void set_initial_about_blank(bool on) {
  change_view_settings([=](ViewSettings& s) { s.initial_about_blank = on; });
}

void set_close_mode(CloseMode mode) {
  // Two pairs; the test's close mode is turned into the engine's before it is stored.
  constexpr EnumPairs<cef_engine::CloseMode, CloseMode, 2> close_modes{{{
      {cef_engine::CloseMode::Posted, CloseMode::Posted},
      {cef_engine::CloseMode::Reentrant, CloseMode::Reentrant},
  }}};
  change_view_settings([=](ViewSettings& s) { s.close_mode = close_modes.to_engine(mode); });
}

void set_unload_handler(cef_browser_t* browser, bool pending, bool keeps_page) {
  // An unknown browser is ignored without a finding, unlike the user_*_browser_window calls.
  if (std::shared_ptr<BrowserState> b = browser_state(browser)) {
    simulate_unload_handler(b, pending, keeps_page);
  }
}

// Each fail_ or refuse_ call only sets the injection count for its kind; the code that acts on it
// runs inside the engine.
void fail_window_create(unsigned times) {
  set_injection(Injection::WindowCreate, times);
}
void fail_browser_view_create(unsigned times) {
  set_injection(Injection::BrowserViewCreate, times);
}
void fail_browser_create(unsigned times) {
  set_injection(Injection::BrowserCreate, times);
}
void fail_image_create(unsigned times) {
  set_injection(Injection::ImageCreate, times);
}
void refuse_add_bitmap(unsigned times) {
  set_injection(Injection::AddBitmap, times);
}

void user_move(cef_window_t* window, int x, int y) {
  user_window_action(window, "user_move", [x, y](const auto& w) { user_move_window(w, x, y); });
}
void user_resize(cef_window_t* window, int width, int height) {
  user_window_action(window, "user_resize",
                     [width, height](const auto& w) { user_resize_window(w, width, height); });
}
void user_maximize(cef_window_t* window) {
  user_window_action(window, "user_maximize", &user_maximize_window);
}
void user_minimize(cef_window_t* window) {
  user_window_action(window, "user_minimize", &user_minimize_window);
}
void user_restore(cef_window_t* window) {
  user_window_action(window, "user_restore", &user_restore_window);
}
void user_activate(cef_window_t* window) {
  user_window_action(window, "user_activate", &user_activate_window);
}
void user_close(cef_window_t* window) {
  user_window_action(window, "user_close", &close_window);
}
namespace {

// The user acts on the window of a browser, which the backend reports: a Views window it is
// shown in, or its own.
void user_browser_window_action(cef_browser_t* browser, const char* action,
                                const std::function<void(const BrowserRef&)>& report) {
  std::shared_ptr<BrowserState> b = browser_state(browser);
  // The call is logged even for an unknown browser, which then records BadArgument, and the report
  // is never made.
  log_call(std::string("cef_sim::") + action);
  if (!b) {
    record(cef_engine::Finding::BadArgument, action, "cef_browser_t", "not a browser");
    return;
  }
  report(b);
}

} // namespace

void user_close_browser_window(cef_browser_t* browser) {
  user_browser_window_action(browser, "user_close_browser_window", &simulate_user_close);
}
void user_move_browser_window(cef_browser_t* browser, int x, int y) {
  user_browser_window_action(browser, "user_move_browser_window",
                             [x, y](const BrowserRef& b) { simulate_user_move(b, x, y); });
}
void user_resize_browser_window(cef_browser_t* browser, int width, int height) {
  user_browser_window_action(
      browser, "user_resize_browser_window",
      [width, height](const BrowserRef& b) { simulate_user_resize(b, width, height); });
}

std::vector<WindowInfo> windows() {
  return window_infos();
}

std::vector<BrowserInfo> browsers() {
  return browser_infos();
}

std::optional<ImageInfo> image_info(cef_image_t* image) {
  std::optional<std::vector<ImageRepresentation>> representations = image_representations(image);
  // No representations gives nullopt. Otherwise each one is copied in order, with its scale,
  // width, height and alpha.
  if (!representations) {
    return std::nullopt;
  }
  ImageInfo info;
  for (const ImageRepresentation& r : *representations) {
    info.representations.push_back({r.scale, r.width, r.height, r.alpha});
  }
  return info;
}

} // namespace cef_sim
