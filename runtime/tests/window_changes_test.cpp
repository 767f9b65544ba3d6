// Window changes through `apply_window_request` on the UI thread: for each change kind the
// attribute stored, the engine and Windows calls made on a Views window, nothing but the
// attribute on a browser window, nothing at all for a missing window, the kinds accepted and
// ignored, and the notices that the window's delegate sends for the changes it sees.
#include "engine_fixture.h"
#include "window_fixture.h"
#include "window_loop.h"
#include "window_request_steps.h"

#include "runtime/cef_impl/window_creation.h"
#include "runtime/cef_impl/window_requests.h"
#include "runtime/cef_impl/window_table.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <dwmapi.h>
#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace wendra {
// Readable failures: the fields the changes write, instead of the record's bytes.
void PrintTo(const WindowAttributes& a, std::ostream* out) {
  // Prints a flag only when it is set, so an unset field and a false one read differently in a
  // failure.
  auto flag = [&](const char* name, const std::optional<bool>& value) {
    if (value) {
      *out << " " << name << "=" << *value;
    }
  };
  // Logical sizes print as WxH and physical ones get a px suffix, so the two units can be told
  // apart.
  auto size = [&](const char* name, const std::optional<Size>& value) {
    if (const auto* logical = value ? std::get_if<LogicalSize>(&*value) : nullptr) {
      *out << " " << name << "=" << logical->width << "x" << logical->height;
    } else if (value) {
      const auto& physical = std::get<PhysicalSize>(*value);
      *out << " " << name << "=" << physical.width << "x" << physical.height << "px";
    }
  };
  *out << "{";
  flag("resizable", a.resizable);
  flag("maximizable", a.maximizable);
  flag("minimizable", a.minimizable);
  flag("closable", a.closable);
  flag("decorations", a.decorations);
  flag("shadow", a.shadow);
  flag("always_on_bottom", a.always_on_bottom);
  flag("always_on_top", a.always_on_top);
  flag("visible_on_all_workspaces", a.visible_on_all_workspaces);
  flag("content_protected", a.content_protected);
  size("min", a.min_inner_size);
  size("max", a.max_inner_size);
  // Constraints are printed only as present, not field by field.
  if (a.size_constraints) {
    *out << " constraints";
  }
  if (a.theme) {
    *out << " theme=" << (*a.theme == WindowTheme::Dark ? "dark" : "light");
  }
  if (a.background_color) {
    // Each channel is widened to int so that it prints as a number.
    const Color& c = *a.background_color;
    *out << " background=" << int{c.r} << "," << int{c.g} << "," << int{c.b} << "," << int{c.a};
  }
  *out << " }";
}
} // namespace wendra

namespace runtime {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::apply;
using testing_support::destroy_windows;
using testing_support::EngineTest;
using testing_support::open_browser_window;
using testing_support::open_views_window;
using testing_support::query;
using W = WindowRequest;
using wendra::WindowAttributes;

// The engine calls made on windows and views since the log was cleared, as "method arguments";
// reference counting left out.
std::vector<std::string> window_calls() {
  std::vector<std::string> out;
  for (const cef_sim::Call& call : cef_sim::calls()) {
    // Keeps only calls on window, view, panel, display and image objects, and drops reference
    // counting, so the expected lists name just the methods a change makes.
    const bool on_window =
        call.name.starts_with("cef_window_t::") || call.name.starts_with("cef_view_t::") ||
        call.name.starts_with("cef_panel_t::") || call.name.starts_with("cef_display_t::") ||
        call.name.starts_with("cef_image");
    if (!on_window || call.name.ends_with("add_ref") || call.name.ends_with("release")) {
      continue;
    }
    // Strips everything up to and including "::"; a name without it is kept whole, e.g.
    // "cef_window_t::show" becomes "show" while "cef_image_create" stays as it is.
    const std::string method =
        call.name.substr(call.name.find("::") == std::string::npos ? 0 : call.name.find("::") + 2);
    // Arguments follow after a space only when the call recorded any, e.g. "set_title Orbel 시그모".
    out.push_back(call.arguments.empty() ? method : method + " " + call.arguments);
  }
  return out;
}

// The Windows calls that change a native window, as "Function arguments".
std::vector<std::string> win32_changes() {
  using win32_sim::Api;
  std::vector<std::string> out;
  for (const win32_sim::CallRecord& call : win32_sim::calls()) {
    std::string line(win32_sim::api_name(call.api));
    // Only the listed APIs count as changes; any other call is skipped by the default case's
    // continue.
    switch (call.api) {
    case Api::SetWindowDisplayAffinity:
      // Only the second argument is kept, and it is compared as a number (17 in the
      // content-protection case).
      line += " " + std::to_string(call.args.at(1));
      break;
    case Api::DwmSetWindowAttribute:
      line += " " + std::to_string(call.args.at(1));
      break;
    case Api::SetWindowLongPtrW:
    case Api::PostMessageW:
    // These calls are compared by name alone, not by their arguments.
    case Api::SetWindowPos:
    case Api::ReleaseCapture:
      break;
    default:
      continue;
    }
    out.push_back(line);
  }
  return out;
}

wendra::Icon icon_2x2() {
  // Sixteen bytes for a 2x2 image, four per pixel, matching the "16 bytes" the icon case expects
  // in add_bitmap.
  return wendra::Icon{std::vector<std::uint8_t>(16, 0x80), 2, 2};
}

WindowAttributes attributes_of(const SharedRuntimeState& state, std::uint32_t id) {
  // Returns a copy of the record read inside the table's and the window's with_read accessors;
  // find_window's result is dereferenced unchecked, so the window must exist.
  return state.windows.with_read([&](const WindowTable& table) {
    return find_window(table, id)->attributes.with_read(
        [](const WindowAttributes& a) { return a; });
  });
}

// One change kind: the request, how it edits the expected record, and the engine and Windows calls
// it must make on a Views window.
struct ChangeCase {
  std::string name;
  std::function<W()> request;
  // What the request stores in the attribute record, from the record before it.
  std::function<void(WindowAttributes&)> stores;
  std::vector<std::string> engine_calls; // on a Views window
  std::vector<std::string> win32_calls = {};
  // What the native window holds afterwards, where the kind changes it.
  std::function<void(const win32_sim::WindowSnapshot&)> native = {};
  // What the record holds before the request, where it matters: a field to be cleared is set.
  std::function<void(WindowAttributes&)> preset = {};
};

// The store step for kinds that leave the attribute record as it was.
void no_attribute(WindowAttributes&) {}

void preset_attributes(const SharedRuntimeState& state, std::uint32_t id, const ChangeCase& c) {
  // Without a preset, the record stays as the window opened with it.
  if (!c.preset) {
    return;
  }
  // The table is only read, while the window's own attributes are written through with_write.
  state.windows.with_read(
      [&](const WindowTable& table) { find_window(table, id)->attributes.with_write(c.preset); });
}

std::ostream& operator<<(std::ostream& out, const ChangeCase& c) {
  return out << c.name;
}

class WindowChanges : public EngineTest {
protected:
  void run(std::function<void(const SharedRuntimeState&)> step) {
    // Runs the step on the handle's shared state inside EngineTest::run, started from fresh
    // runtime start args.
    EngineTest::run(init_cef_runtime(start_args()),
                    [&](const UiDispatchHandle& handle) { step(handle.state); });
  }
};

class ChangeKinds : public WindowChanges, public testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeKinds, StoreTheAttributeAndCallTheEngineOnAViewsWindow) {
  const ChangeCase& c = GetParam();
  // One 1920x1080 display at scale 1.25; the expected numbers in the size and position cases are
  // worked out from it.
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.25f, true}});
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open_views_window(state, "main");
    preset_attributes(state, id, c);
    // The expected record starts as the window holds it after the preset, and then the case
    // applies its own edit.
    WindowAttributes expected = attributes_of(state, id);
    c.stores(expected);
    // Both call logs are cleared after the window opens, so only the calls the request itself
    // makes are compared.
    cef_sim::clear_calls();
    win32_sim::clear_calls();
    apply(state, id, c.request());
    EXPECT_THAT(window_calls(), ElementsAreArray(c.engine_calls));
    EXPECT_THAT(win32_changes(), ElementsAreArray(c.win32_calls));
    EXPECT_EQ(attributes_of(state, id), expected);
    if (c.native) {
      std::optional<win32_sim::WindowSnapshot> native =
          win32_sim::window(cef_sim::windows().front().handle);
      ASSERT_TRUE(native.has_value());
      c.native(*native);
    }
    destroy_windows(state, {id});
  });
}

TEST_P(ChangeKinds, StoreOnlyTheAttributeOnABrowserWindowAndNothingForAMissingOne) {
  const ChangeCase& c = GetParam();
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open_browser_window(state, "native");
    preset_attributes(state, id, c);
    WindowAttributes expected = attributes_of(state, id);
    c.stores(expected);
    cef_sim::clear_calls();
    win32_sim::clear_calls();
    apply(state, id, c.request());
    // The same request is also sent to an id that is not in the table; it must make no call and
    // change no record.
    apply(state, id + 100, c.request());
    EXPECT_THAT(window_calls(), ElementsAre());
    EXPECT_THAT(win32_changes(), ElementsAre());
    EXPECT_EQ(attributes_of(state, id), expected);
    testing_support::end_browser_window(state, id);
  });
}

// A kind that stores its flag: `Kind{value}`.
template <class Kind>
ChangeCase flag(std::string name, bool value, std::optional<bool> WindowAttributes::*field,
                std::vector<std::string> calls = {}, std::vector<std::string> win32 = {}) {
  // The request lambda captures value, so each call to request() builds a fresh Kind; the store
  // edit writes the same value through the field pointer.
  return {std::move(name), [value] { return W{Kind{value}}; },
          [field, value](WindowAttributes& a) { a.*field = value; }, std::move(calls),
          std::move(win32)};
}

// For kinds that store nothing, with only the engine and Windows calls to check.
ChangeCase plain(std::string name, std::function<W()> request, std::vector<std::string> calls,
                 std::vector<std::string> win32 = {}) {
  return {std::move(name), std::move(request), no_attribute, std::move(calls), std::move(win32)};
}

// Every case runs in both tests: on a Views window for the calls and the record, and on a browser
// window for the record alone.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ChangeKinds,
    testing::Values(
        plain("Center", [] { return W{W::Center{}}; }, {"get_size", "center_window 800x600"}),
        flag<W::SetResizable>("SetResizable", false, &WindowAttributes::resizable),
        flag<W::SetMaximizable>("SetMaximizable", false, &WindowAttributes::maximizable),
        flag<W::SetMinimizable>("SetMinimizable", true, &WindowAttributes::minimizable),
        flag<W::SetClosable>("SetClosable", false, &WindowAttributes::closable),
        plain("SetTitle", [] { return W{W::SetTitle{"Orbel 시그모"}}; },
              {"set_title Orbel 시그모"}),
        plain("Maximize", [] { return W{W::Maximize{}}; }, {"maximize"}),
        plain("Unmaximize", [] { return W{W::Unmaximize{}}; }, {"restore"}),
        plain("Minimize", [] { return W{W::Minimize{}}; }, {"minimize"}),
        plain("Unminimize", [] { return W{W::Unminimize{}}; }, {"restore"}),
        plain("Show", [] { return W{W::Show{}}; }, {"show"}),
        plain("Hide", [] { return W{W::Hide{}}; }, {"hide"}),
        ChangeCase{"SetDecorationsOff",
                   [] { return W{W::SetDecorations{false}}; },
                   [](WindowAttributes& a) { a.decorations = false; },
                   {"get_window_handle"},
                   {"SetWindowLongPtrW", "SetWindowPos"},
                   [](const win32_sim::WindowSnapshot& w) { EXPECT_EQ(w.style & 0xCF0000u, 0u); }},
        flag<W::SetShadow>("SetShadow", false, &WindowAttributes::shadow),
        flag<W::SetAlwaysOnBottom>("SetAlwaysOnBottom", true, &WindowAttributes::always_on_bottom),
        flag<W::SetAlwaysOnTop>("SetAlwaysOnTop", true, &WindowAttributes::always_on_top,
                                {"set_always_on_top 1"}),
        flag<W::SetVisibleOnAllWorkspaces>("SetVisibleOnAllWorkspaces", true,
                                           &WindowAttributes::visible_on_all_workspaces),
        flag<W::SetContentProtected>("SetContentProtected", true,
                                     &WindowAttributes::content_protected, {"get_window_handle"},
                                     {"SetWindowDisplayAffinity 17"}),
        // 800x600 at 1.25 is 1000x750; the frame (16x39 DIP, 20x49 px) gives 1020x799 px, which
        // is 816x639.2 DIP, truncated.
        plain("SetSizeLogical",
              [] {
                return W{W::SetSize{wendra::LogicalSize{800, 600}}};
              },
              {"get_display", "get_device_scale_factor", "get_window_handle", "set_size 816x639"}),
        plain("SetSizePhysical",
              [] {
                // Physical 1000x750 is logical 800x600 at scale 1.25, so this case ends in the
                // same set_size 816x639 as the logical one.
                return W{W::SetSize{wendra::PhysicalSize{1000, 750}}};
              },
              {"get_display", "get_device_scale_factor", "get_window_handle", "set_size 816x639"}),
        ChangeCase{"SetMinSize",
                   [] {
                     // Minimum and maximum sizes are only stored; the empty call list shows no
                     // engine call for them on a Views window.
                     return W{W::SetMinSize{wendra::LogicalSize{300, 200}}};
                   },
                   [](WindowAttributes& a) {
                     a.min_inner_size = wendra::LogicalSize{300, 200};
                   },
                   {}},
        ChangeCase{"SetMaxSize",
                   [] {
                     // A physical maximum is stored as physical, not converted to logical.
                     return W{W::SetMaxSize{wendra::PhysicalSize{900, 700}}};
                   },
                   [](WindowAttributes& a) {
                     a.max_inner_size = wendra::PhysicalSize{900, 700};
                   },
                   {}},
        // None clears what was set.
        ChangeCase{"SetMinSizeNone",
                   [] { return W{W::SetMinSize{std::nullopt}}; },
                   [](WindowAttributes& a) { a.min_inner_size.reset(); },
                   {},
                   {},
                   {},
                   [](WindowAttributes& a) {
                     // The preset gives the field a value, so that clearing it shows in the
                     // record.
                     a.min_inner_size = wendra::LogicalSize{300, 200};
                   }},
        ChangeCase{"SetMaxSizeNone",
                   [] { return W{W::SetMaxSize{std::nullopt}}; },
                   [](WindowAttributes& a) { a.max_inner_size.reset(); },
                   {},
                   {},
                   {},
                   [](WindowAttributes& a) {
                     a.max_inner_size = wendra::PhysicalSize{900, 700};
                   }},
        ChangeCase{"SetSizeConstraints",
                   [] {
                     // The constraints mix an int32 length and a double length and are stored
                     // exactly as given.
                     return W{W::SetSizeConstraints{{std::int32_t{100}, 50.5, {}, {}}}};
                   },
                   [](WindowAttributes& a) {
                     a.size_constraints = wendra::SizeConstraints{std::int32_t{100}, 50.5, {}, {}};
                   },
                   {}},
        // 101 / 1.25 = 80.8 and -51 / 1.25 = -40.8, rounded.
        plain("SetPositionPhysical",
              [] {
                return W{W::SetPosition{wendra::PhysicalPosition{101, -51}}};
              },
              {"get_display", "get_device_scale_factor", "set_position 81, -41"}),
        plain("SetPositionLogical",
              [] {
                // A logical position goes out unscaled, and the halves round away from zero: 10.5
                // to 11 and -10.5 to -11.
                return W{W::SetPosition{wendra::LogicalPosition{10.5, -10.5}}};
              },
              {"get_display", "get_device_scale_factor", "set_position 11, -11"}),
        plain("SetFullscreen", [] { return W{W::SetFullscreen{true}}; }, {"set_fullscreen 1"}),
        plain("SetFocus", [] { return W{W::SetFocus{}}; }, {"activate", "request_focus"}),
        plain("SetFocusable", [] { return W{W::SetFocusable{false}}; }, {"set_focusable 0"}),
        plain("SetIcon", [] { return W{W::SetIcon{icon_2x2()}}; },
              {"cef_image_create", "add_bitmap 1.000000, 2x2, color 0, alpha 1, 16 bytes",
               "set_window_app_icon"}),
        plain("SetOverlayIconNone", [] { return W{W::SetOverlayIcon{std::nullopt}}; },
              {"set_window_app_icon"}),
        ChangeCase{"SetThemeDark",
                   [] { return W{W::SetTheme{wendra::WindowTheme::Dark}}; },
                   [](WindowAttributes& a) { a.theme = wendra::WindowTheme::Dark; },
                   {"get_window_handle"},
                   {"DwmSetWindowAttribute 20"},
                   [](const win32_sim::WindowSnapshot& w) {
                     // After the dark theme, the native window holds 1 in the immersive dark-mode
                     // attribute.
                     EXPECT_EQ(w.dwm_attributes.at(DWMWA_USE_IMMERSIVE_DARK_MODE), 1u);
                   }},
        // No theme turns the dark title bar off and clears the attribute.
        ChangeCase{"SetThemeNone",
                   [] { return W{W::SetTheme{std::nullopt}}; },
                   [](WindowAttributes& a) { a.theme.reset(); },
                   {"get_window_handle"},
                   {"DwmSetWindowAttribute 20"},
                   [](const win32_sim::WindowSnapshot& w) {
                     // Clearing the theme writes 0 to the same attribute, the one the preset had
                     // set.
                     EXPECT_EQ(w.dwm_attributes.at(DWMWA_USE_IMMERSIVE_DARK_MODE), 0u);
                   },
                   [](WindowAttributes& a) { a.theme = wendra::WindowTheme::Dark; }},
        ChangeCase{"SetBackgroundColor",
                   [] {
                     return W{W::SetBackgroundColor{wendra::Color{255, 128, 0, 255}}};
                   },
                   [](WindowAttributes& a) {
                     // The record keeps the color as given; only the engine call receives it
                     // packed into one number.
                     a.background_color = wendra::Color{255, 128, 0, 255};
                   },
                   {"set_background_color 4294934528"}}, // 0xFFFF8000: A, R, G, B
        ChangeCase{"SetBackgroundColorNone",
                   [] { return W{W::SetBackgroundColor{std::nullopt}}; },
                   [](WindowAttributes& a) { a.background_color.reset(); },
                   {"set_background_color 4294967295"},
                   {},
                   {},
                   [](WindowAttributes& a) {
                     // Clearing the color still makes one set_background_color call and resets the
                     // stored field.
                     a.background_color = wendra::Color{1, 2, 3, 4};
                   }},
        plain("StartDragging", [] { return W{W::StartDragging{}}; }, {"get_window_handle"},
              {"ReleaseCapture", "PostMessageW"})),
    [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// Accepted and ignored: no lookup, no engine or Windows call, no attribute.
TEST_F(WindowChanges, IgnoredKindsChangeNothing) {
  // Each ignored kind is sent to the open window and to an id that does not exist; neither may
  // touch the engine, Windows or the record.
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open_views_window(state, "main");
    const WindowAttributes before = attributes_of(state, id);
    cef_sim::clear_calls();
    win32_sim::clear_calls();
    for (std::uint32_t target : {id, id + 100}) {
      apply(state, target, W{W::RequestUserAttention{wendra::UserAttentionType::Critical}});
      apply(state, target, W{W::SetEnabled{false}});
      apply(state, target, W{W::SetSkipTaskbar{true}});
      apply(state, target, W{W::SetCursorGrab{true}});
      apply(state, target, W{W::SetCursorVisible{false}});
      apply(state, target, W{W::SetCursorIcon{wendra::CursorIcon::Wait}});
      apply(state, target, W{W::SetCursorPosition{wendra::PhysicalPosition{5, 5}}});
      apply(state, target, W{W::SetIgnoreCursorEvents{true}});
      apply(state, target, W{W::SetProgressBar{{wendra::ProgressBarStatus::Normal, 50, "half"}}});
      apply(state, target, W{W::SetBadgeCount{3, "three"}});
      apply(state, target, W{W::ReservedText{"text"}});
      apply(state, target, W{W::SetTitleBarStyle{wendra::TitleBarStyle::Overlay}});
      apply(state, target, W{W::ReservedKind{}});
      apply(state, target, W{W::StartResizeDragging{wendra::ResizeDirection::East}});
    }
    EXPECT_THAT(window_calls(), ElementsAre());
    EXPECT_THAT(win32_changes(), ElementsAre());
    EXPECT_EQ(attributes_of(state, id), before);
    destroy_windows(state, {id});
  });
}

TEST_F(WindowChanges, WithoutADisplayTheWindowKeepsItsSizeAndPlace) {
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open_views_window(state, "main");
    // The displays are removed only after the window has opened, so opening still finds one.
    cef_sim::set_displays({});
    cef_sim::clear_calls();
    apply(state, id, W{W::SetSize{wendra::LogicalSize{300, 200}}});
    apply(state, id, W{W::SetPosition{wendra::LogicalPosition{5, 5}}});
    // Without a display, both size and position stop after get_display and make no set call.
    EXPECT_THAT(window_calls(), ElementsAre("get_display", "get_display"));
    destroy_windows(state, {id});
  });
}

TEST_F(WindowChanges, OverlayIconSetsAndClearsTheAppIcon) {
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open_views_window(state, "main");
    // Setting an overlay icon leaves one bitmap at scale 1 on the app icon; clearing it leaves
    // none.
    apply(state, id, W{W::SetOverlayIcon{icon_2x2()}});
    EXPECT_THAT(cef_sim::windows().front().icon_scales, ElementsAre(1.0f));
    apply(state, id, W{W::SetOverlayIcon{std::nullopt}});
    EXPECT_THAT(cef_sim::windows().front().icon_scales, ElementsAre());
    destroy_windows(state, {id});
  });
}

TEST_F(WindowChanges, ALaterListenerUnderTheSameIdReplacesTheFirst) {
  std::vector<std::string> heard;
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open_views_window(state, "main");
    for (const char* name : {"first", "second"}) {
      // Both listeners register under id 4; the second replaces the first, so only it hears the
      // Destroyed notice.
      apply(state, id,
            W{W::AddNoticeListener{4, [&heard, name](const wendra::WindowNotice& n) {
                                     heard.push_back(name + (" " + testing_support::describe(n)));
                                   }}});
    }
    destroy_windows(state, {id});
  });
  EXPECT_THAT(heard, ElementsAre("second Destroyed"));
}

std::string notice_text(const wendra::WindowNotice& notice) {
  // Resize notices print their size; every other kind uses the shared describe text.
  if (const auto* resize = std::get_if<wendra::WindowNotice::Resize>(&notice.kind)) {
    return "Resize " + std::to_string(resize->size.width) + "x" +
           std::to_string(resize->size.height);
  }
  return testing_support::describe(notice);
}

// With the runtime's own window delegate: the engine's answers to the changes reach the
// listeners as notices, and a stored capability is what the delegate answers next.
class DelegatedWindow : public WindowChanges {
protected:
  std::uint32_t open(const SharedRuntimeState& state) {
    // The id is drawn from the shared counter before open_window, and the listener is added right
    // after so that it hears the window's own notices.
    const std::uint32_t id = state.next_window_id.draw();
    wendra::NewWindowSpec spec;
    spec.label = "main";
    // Opening through open_window with a default spec gives the window the runtime's own delegate.
    open_window(state, id, 0, std::move(spec));
    apply(state, id, W{W::AddNoticeListener{1, [this](const wendra::WindowNotice& n) {
                                              heard.push_back(notice_text(n));
                                            }}});
    return id;
  }
  std::vector<std::string> heard;
};

TEST_F(DelegatedWindow, GeometryChangesAreHeardAsNotices) {
  // Scale 2.0 with no frame insets, so the reported device pixels are exactly twice the logical
  // sizes.
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 2.0f, true}});
  cef_sim::set_frame_insets(0, 0, 0, 0);
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open(state);
    // Pumps past the bounds report that follows creation, then drops the notices it produced.
    cef_sim::pump(3); // the first bounds report after creation
    heard.clear();
    apply(state, id, W{W::SetPosition{wendra::PhysicalPosition{200, 100}}});
    apply(state, id, W{W::SetSize{wendra::LogicalSize{640, 480}}});
    apply(state, id, W{W::SetSize{wendra::LogicalSize{640, 480}}});
    cef_sim::pump(3);
    // The window's first bounds report carries its size too; the second SetSize changes nothing.
    EXPECT_THAT(heard, ElementsAre("Move 200,100", "Resize 1600x1200", "Resize 1280x960"));
    destroy_windows(state, {id});
  });
}

TEST_F(DelegatedWindow, AWindowMadeUnclosableStaysWhenItsUserClosesIt) {
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open(state);
    // The engine window is taken from the table so user_close can be driven on it directly.
    EngineRef<cef_window_t> window = state.windows.with_read(
        [&](const WindowTable& table) { return find_window(table, id)->cef_window(); });
    apply(state, id, W{W::SetClosable{false}});
    cef_sim::user_close(window.get());
    cef_sim::pump(3);
    EXPECT_TRUE(testing_support::window_exists(state, id));
    // The query answers the stored flag; value_or(true) makes a missing answer fail the check.
    EXPECT_EQ(query<W::IsClosable>(state, id)->value_or(true), false);
    apply(state, id, W{W::SetClosable{true}});
    cef_sim::user_close(window.get());
    // The test's reference is dropped before waiting for the window to leave the table.
    window.reset();
    // With closable restored, the second user close ends the window, and pump_until must see it
    // gone from the table.
    EXPECT_TRUE(cef_sim::pump_until([&] { return !testing_support::window_exists(state, id); }));
  });
  // The first close is heard only as a request; the window ends on the second close.
  EXPECT_THAT(heard, ElementsAre("CloseRequested", "Focus lost", "Destroyed"));
}

// A native child that fills the window follows a size change in device pixels, once scaled.
TEST_F(DelegatedWindow, AnAutoResizingChildFollowsTheNewSizeInDevicePixels) {
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 2.0f, true}});
  cef_sim::set_frame_insets(0, 0, 0, 0);
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open(state);
    const std::uint32_t child =
        testing_support::add_child_browser(state, id, "child", {0, 0, 100, 100});
    state.windows.with_read([&](const WindowTable& table) {
      // The child is made auto-resizing by writing its state directly under its lock.
      find_window(table, id)->find_webview(child)->auto_resize.with_lock(
          [](AutoResizeState& resize) {
            resize = AutoResizeState{true, 0, 0, 1, 1};
          });
    });
    apply(state, id, W{W::SetSize{wendra::LogicalSize{640, 480}}});
    // 640x480 logical at scale 2 is 1280x960 device pixels, which the child's bounds must match as
    // soon as the apply returns.
    EXPECT_EQ(testing_support::webview(state, id, child).physical_bounds(),
              (PhysicalRect{0, 0, 1280, 960}));
    destroy_windows(state, {id});
  });
}

// A listener that ends its window when the window moves: the move's own engine call comes back
// with the window's end, so nothing may hold the window table across it. Both close modes.
class WindowEndedByItsMove : public DelegatedWindow,
                             public testing::WithParamInterface<cef_sim::CloseMode> {};

TEST_P(WindowEndedByItsMove, GoesWithoutWaitingForItself) {
  // The same script runs once for each close mode, Posted and Reentrant.
  cef_sim::set_close_mode(GetParam());
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open(state);
    apply(state, id,
          W{W::AddNoticeListener{2, [&state, id](const wendra::WindowNotice& n) {
                                   if (std::holds_alternative<wendra::WindowNotice::Move>(n.kind)) {
                                     apply(state, id, W{W::Destroy{}});
                                   }
                                 }}});
    apply(state, id, W{W::SetPosition{wendra::LogicalPosition{40, 30}}});
    EXPECT_TRUE(cef_sim::pump_until([&] { return !testing_support::window_exists(state, id); }));
    // Requests for the window that is gone find nothing.
    apply(state, id, W{W::Show{}});
    // A query to the ended window answers the send-failure error instead of a value.
    EXPECT_EQ(query<W::IsVisible>(state, id)->error(),
              wendra::RuntimeError::failed_to_send_message());
  });
  EXPECT_THAT(heard, testing::Contains("Destroyed"));
}

INSTANTIATE_TEST_SUITE_P(CloseModes, WindowEndedByItsMove,
                         testing::Values(cef_sim::CloseMode::Posted, cef_sim::CloseMode::Reentrant),
                         [](const testing::TestParamInfo<cef_sim::CloseMode>& info) {
                           // Names each instance after its close mode.
                           return info.param == cef_sim::CloseMode::Posted ? "Posted" : "Reentrant";
                         });

} // namespace
} // namespace runtime
