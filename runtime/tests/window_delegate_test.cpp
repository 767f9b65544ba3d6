// The window delegate the runtime gives the engine, driven as the engine drives it: size limits in
// DIP from sizes and constraints, capabilities from the current attributes, accelerators left to
// the engine, close attempts, moves, resizes, focus notices and an auto-resizing child.
#include "window_creation_fixture.h"

#include "win32_sim/control.h"

#include <dwmapi.h>

#include <ostream>

namespace runtime {
namespace {

using namespace window_creation_testing;

// Calls a delegate slot as the engine does: each object argument carries a reference for the
// slot.
template <class R, class... Args>
R ask(cef_window_delegate_t* delegate,
      R (*cef_window_delegate_t::*slot)(cef_window_delegate_t*, cef_window_t*, Args...),
      cef_window_t* window, Args... args) {
  // The reference added here is the one the slot receives with its window argument, so the
  // caller's own reference from its EngineRef stays intact across the call.
  engine_add_ref(window);
  return (delegate->*slot)(delegate, window, args...);
}

// The size-limit slots belong to the view delegate, so the window delegate is reached two base
// levels down and the window is passed as its view.
cef_size_t ask_limit(cef_window_delegate_t* delegate,
                     cef_size_t (*cef_view_delegate_t::*slot)(cef_view_delegate_t*, cef_view_t*),
                     cef_window_t* window) {
  cef_view_delegate_t* view_delegate = &delegate->base.base;
  engine_add_ref(window);
  // A null window stays null, so a test can ask for a limit with no window at all, as
  // SizeLimitsAnswerNoneWhileTheAttributesAreWritten does.
  return (view_delegate->*slot)(view_delegate, window == nullptr ? nullptr : &window->base.base);
}

// One case: the display scale, the attributes the delegate reads, and the limits expected in DIP,
// where 0x0 means no limit (see the "none" case).
struct LimitCase {
  std::string name;
  float scale;
  wendra::WindowAttributes attributes;
  cef_size_t minimum;
  cef_size_t maximum;
};

class SizeLimits : public WindowCreation, public testing::WithParamInterface<LimitCase> {};

TEST_P(SizeLimits, InDipFromSizesAndConstraints) {
  const LimitCase& c = GetParam();
  // The scale is what the simulated window reports; the delegate divides pixel sizes by it to get
  // DIP.
  set_scale(c.scale);
  run({[&](const UiDispatchHandle& handle) {
    // The attributes cell is built from the case; the delegate reads its limits from that cell
    // when asked.
    auto delegate = EngineRef<cef_window_delegate_t>::adopt(make_window_delegate(
        handle.state, 99, ThreadSafeCell<wendra::WindowAttributes>(c.attributes),
        std::make_shared<std::atomic<bool>>(false)));
    // The delegate asks its window only for the scale: a window without the creation path.
    auto window = EngineRef<cef_window_t>::adopt(
        cef_sim::make_window({.delegate = delegate.reference_for_engine()}));
    ASSERT_TRUE(window);
    const cef_size_t minimum =
        ask_limit(delegate.get(), &cef_view_delegate_t::get_minimum_size, window.get());
    const cef_size_t maximum =
        ask_limit(delegate.get(), &cef_view_delegate_t::get_maximum_size, window.get());
    EXPECT_EQ(minimum.width, c.minimum.width);
    EXPECT_EQ(minimum.height, c.minimum.height);
    EXPECT_EQ(maximum.width, c.maximum.width);
    EXPECT_EQ(maximum.height, c.maximum.height);
    // The simulated window is ended inside the run, before the exit is posted, so it does not
    // outlive the UI loop.
    cef_sim::end_window(window.get());
    post_exit(handle);
  }});
}

// Builds attributes that set only the limit members, leaving every other attribute unset.
wendra::WindowAttributes limits(std::optional<wendra::Size> min, std::optional<wendra::Size> max,
                                std::optional<wendra::SizeConstraints> constraints = {}) {
  wendra::WindowAttributes a;
  a.min_inner_size = min;
  a.max_inner_size = max;
  a.size_constraints = constraints;
  return a;
}

// The cap for any limit that does not fit a signed 32-bit size, so the engine never receives a
// wrapped, negative value.
constexpr int kMax = std::numeric_limits<std::int32_t>::max();

// Traces: at scale 1 a maximum of 800 and a constraint of 1000 give 800, the smaller; at scale 2 a
// logical minimum of 400 stays 400 DIP, while the constraint of 1000 becomes 500 DIP and wins on
// width; 1001 px at scale 2 is 500.5, rounded to 501; 0x80000000, 0xFFFFFFFF and 1e12 all exceed
// the int32 range and come back as kMax, while the 5 beside one of them passes through.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeLimits,
    testing::Values(
        LimitCase{"none", 1.0f, {}, {0, 0}, {0, 0}},
        LimitCase{"smaller_maximum_wins",
                  1.0f,
                  limits(std::nullopt, wendra::LogicalSize{800, 600},
                         wendra::SizeConstraints{std::nullopt, std::nullopt, 1000.0, std::nullopt}),
                  {0, 0},
                  {800, 600}},
        LimitCase{"larger_minimum_wins_after_scaling",
                  2.0f,
                  limits(wendra::LogicalSize{400, 300}, std::nullopt,
                         wendra::SizeConstraints{std::int32_t{1000}, std::nullopt, std::nullopt,
                                                 std::nullopt}),
                  {500, 300},
                  {0, 0}},
        LimitCase{"halves_round_away",
                  2.0f,
                  limits(std::nullopt, wendra::PhysicalSize{1001, 1001}),
                  {0, 0},
                  {501, 501}},
        // No negative limit reaches the engine, whichever member sets it.
        LimitCase{"huge_maximum_capped",
                  1.0f,
                  limits(std::nullopt, wendra::PhysicalSize{0x80000000u, 0xFFFFFFFFu},
                         wendra::SizeConstraints{std::nullopt, std::nullopt, std::nullopt, 1e12}),
                  {0, 0},
                  {kMax, kMax}},
        LimitCase{"huge_minimum_capped",
                  1.0f,
                  limits(wendra::PhysicalSize{0xFFFFFFFFu, 5}, std::nullopt),
                  {kMax, 5},
                  {0, 0}}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// While the cell is held for writing, the delegate answers 0x0 (no limit) instead of waiting for
// the write, which on this same thread would never finish.
TEST_F(WindowCreation, SizeLimitsAnswerNoneWhileTheAttributesAreWritten) {
  ThreadSafeCell<wendra::WindowAttributes> attributes(
      limits(wendra::LogicalSize{400, 300}, wendra::LogicalSize{800, 600}));
  // No UI run is needed: the delegate is queried directly, with no window.
  SharedRuntimeState state;
  auto delegate = EngineRef<cef_window_delegate_t>::adopt(
      make_window_delegate(state, 1, attributes, std::make_shared<std::atomic<bool>>(false)));
  // The query runs inside the write callback, so the cell is held for writing at the moment the
  // delegate reads it.
  attributes.with_write([&](wendra::WindowAttributes&) {
    const cef_size_t maximum =
        ask_limit(delegate.get(), &cef_view_delegate_t::get_maximum_size, nullptr);
    EXPECT_EQ(maximum.width, 0);
    EXPECT_EQ(maximum.height, 0);
  });
  // Once the write ends, the same query with no window returns the logical maximum of 800
  // unchanged.
  EXPECT_EQ(ask_limit(delegate.get(), &cef_view_delegate_t::get_maximum_size, nullptr).width, 800);
}

// ---- creation ----

// What the delegate does to a window it is told was created, engine and Windows calls in one
// order: the caption-drag procedure, then each attribute's call; queries and reference counting
// left out.
std::vector<std::string> creation_steps() {
  // Only these window methods count as effects, so queries and reference counting fall out of the
  // step list.
  static const std::set<std::string> effects = {"set_window_app_icon",
                                                "set_title",
                                                "set_size",
                                                "set_position",
                                                "center_window",
                                                "request_focus",
                                                "maximize",
                                                "set_fullscreen",
                                                "set_always_on_top",
                                                "set_background_color",
                                                "set_focusable",
                                                "show"};
  // Keying on the sequence number merges the engine calls and the Windows calls into a single call
  // order.
  std::map<std::uint64_t, std::string> steps;
  for (const cef_sim::Call& call : cef_sim::calls("cef_window_t::")) {
    // Strips the recorded "cef_window_t::" prefix, leaving the bare method name that the effects
    // set holds.
    const std::string method = call.name.substr(std::string("cef_window_t::").size());
    if (effects.count(method) != 0) {
      // Arguments are appended when recorded, for example "set_title Sigmo".
      steps[call.sequence] = call.arguments.empty() ? method : method + " " + call.arguments;
    }
  }
  for (const win32_sim::CallRecord& call : win32_sim::calls()) {
    using win32_sim::Api;
    // For both calls the second argument tells the steps apart: the affinity passed to
    // SetWindowDisplayAffinity, or the attribute passed to DwmSetWindowAttribute.
    if (call.api == Api::SetWindowDisplayAffinity || call.api == Api::DwmSetWindowAttribute) {
      steps[call.sequence] =
          std::string(win32_sim::api_name(call.api)) + " " + std::to_string(call.args.at(1));
    } else if (call.api == Api::SetWindowLongPtrW) {
      // SetWindowLongPtrW is recorded by name only, so the handle and value it was given stay out
      // of the expected steps.
      steps[call.sequence] = std::string(win32_sim::api_name(call.api));
    }
  }
  // Iterating the map yields the steps in ascending sequence order.
  std::vector<std::string> ordered;
  for (auto& [sequence, step] : steps) {
    ordered.push_back(std::move(step));
  }
  return ordered;
}

// One creation case: whether a display exists, the attributes, the expected steps, and the
// dark-mode value expected on the native window.
struct CreationCase {
  std::string name;
  bool display;
  wendra::WindowAttributes attributes;
  std::vector<std::string> steps;
  std::uint32_t dark_title_bar = 0; // what the native window's dark-mode attribute holds
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const CreationCase& c) {
  return out << c.name;
}

class CreationSteps : public WindowCreation, public testing::WithParamInterface<CreationCase> {};

TEST_P(CreationSteps, ApplyTheAttributesInTheirOrder) {
  const CreationCase& c = GetParam();
  set_scale(2.0f);
  // The insets count twice at scale 2: 8+8 adds 32 px to the width and 31+8 adds 78 px to the
  // height, giving the 832x678 used in the expected steps.
  cef_sim::set_frame_insets(8, 31, 8, 8);
  if (!c.display) {
    // An empty display list leaves the delegate without a scale to convert with.
    cef_sim::set_displays({});
  }
  run({[&](const UiDispatchHandle& handle) {
    // Both call logs are cleared first, so only the calls made during this creation are compared.
    cef_sim::clear_calls();
    win32_sim::clear_calls();
    wendra::NewWindowSpec spec;
    spec.label = "main";
    spec.attributes = c.attributes;
    const CreatedWindow created = runtime_create_window(handle, std::move(spec)).value();
    EXPECT_THAT(creation_steps(), testing::ElementsAreArray(c.steps));
    const std::optional<win32_sim::WindowSnapshot> native =
        win32_sim::window(cef_sim::windows().at(0).handle);
    ASSERT_TRUE(native.has_value());
    // A missing dark-mode attribute counts as 0, the same as light.
    const auto dark = native->dwm_attributes.find(DWMWA_USE_IMMERSIVE_DARK_MODE);
    EXPECT_EQ(dark == native->dwm_attributes.end() ? 0u : dark->second, c.dark_title_bar);
    EXPECT_TRUE(window_exists(handle.state, created.window_id));
    post_exit(handle);
  }});
}

// The icon holds 16 bytes for 2x2 pixels, 4 bytes per pixel.
wendra::WindowAttributes every_creation_attribute() {
  wendra::WindowAttributes a;
  a.icon = wendra::Icon{std::vector<std::uint8_t>(16, 0x80), 2, 2};
  a.title = "Sigmo";
  a.inner_size = wendra::LogicalSize{400, 300};
  a.position = wendra::PhysicalPosition{101, -51};
  a.center = true;
  a.focus = true;
  a.maximized = true;
  a.fullscreen = true;
  a.always_on_top = true;
  // Content protection shows up as the SetWindowDisplayAffinity step; visible false means no
  // "show" step follows.
  a.content_protected = true;
  a.transparent = true;
  // Packed as ARGB this colour is 0xFFFF8000, the 4294934528 in the expected steps.
  a.background_color = wendra::Color{255, 128, 0, 255};
  a.theme = wendra::WindowTheme::Dark;
  a.focusable = false;
  a.visible = false;
  return a;
}

// Turns off protection, dark theme and the focus ban, and unsets visibility, so the steps end with
// "show" and the dark-mode value stays 0.
wendra::WindowAttributes shown_without_protection() {
  wendra::WindowAttributes a = every_creation_attribute();
  a.content_protected = false;
  a.theme = wendra::WindowTheme::Light;
  a.focusable = true;
  a.visible.reset();
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreationSteps,
    testing::Values(
        CreationCase{"nothing_set", true, {}, {"SetWindowLongPtrW", "show"}},
        // 400x300 at scale 2 is 800x600 px, 832x678 px with the frame, 416x339 DIP; the position
        // (101, -51) px is (50.5, -25.5) DIP, rounded away from zero.
        CreationCase{"every_attribute",
                     true,
                     every_creation_attribute(),
                     {"SetWindowLongPtrW", "set_window_app_icon", "set_title Sigmo",
                      "set_size 416x339", "set_position 51, -26", "center_window 416x339",
                      "request_focus", "maximize", "set_fullscreen 1", "set_always_on_top 1",
                      "SetWindowDisplayAffinity 17", "set_background_color 0",
                      "set_background_color 4294934528", "DwmSetWindowAttribute 20",
                      "set_focusable 0"},
                     1},
        // Without a display there is no scale: size and position are left to the engine.
        CreationCase{"without_a_display",
                     false,
                     shown_without_protection(),
                     {"SetWindowLongPtrW", "set_window_app_icon", "set_title Sigmo",
                      "center_window 800x600", "request_focus", "maximize", "set_fullscreen 1",
                      "set_always_on_top 1", "SetWindowDisplayAffinity 0", "set_background_color 0",
                      "set_background_color 4294934528", "DwmSetWindowAttribute 20",
                      "set_focusable 1", "show"}}),
    [](const testing::TestParamInfo<CreationCase>& info) { return info.param.name; });

// An accelerator is left to the engine: the window delegate answers 0.
TEST_F(WindowCreation, AcceleratorsAreLeftToTheEngine) {
  run({[&](const UiDispatchHandle& handle) {
    auto delegate = EngineRef<cef_window_delegate_t>::adopt(
        make_window_delegate(handle.state, 99, ThreadSafeCell<wendra::WindowAttributes>({}),
                             std::make_shared<std::atomic<bool>>(false)));
    auto window = EngineRef<cef_window_t>::adopt(
        cef_sim::make_window({.delegate = delegate.reference_for_engine()}));
    std::optional<int> handled;
    // The engine's answer comes back through the callback; the delegate's 0 tells the engine to
    // handle the accelerator itself.
    cef_sim::accelerator(window.get(), 7, [&handled](int answer) { handled = answer; });
    // pump_until returns false if the answer never arrives within its wait.
    EXPECT_TRUE(cef_sim::pump_until([&] { return handled.has_value(); }));
    EXPECT_EQ(handled, std::optional<int>(0));
    cef_sim::end_window(window.get());
    post_exit(handle);
  }});
}

// Each case pairs optional attributes with the 0 or 1 expected from each capability slot.
struct CapabilityCase {
  std::optional<bool> decorations, resizable, maximizable, minimizable;
  int frameless, buttons, resize, maximize, minimize;
};

// No run loop and no window: the delegate answers from its attributes alone.
TEST(WindowCapabilities, FollowTheCurrentAttributes) {
  // Unset attributes allow everything; decorations false gives a frameless window with no buttons,
  // and resizable false also turns off maximize even though maximizable is unset; maximizable
  // false alone turns off only maximize.
  const std::vector<CapabilityCase> cases = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 1, 1, 1, 1},
      {false, false, std::nullopt, false, 1, 0, 0, 0, 0},
      {true, true, false, true, 0, 1, 1, 0, 1},
  };
  for (const CapabilityCase& c : cases) {
    wendra::WindowAttributes a;
    a.decorations = c.decorations;
    a.resizable = c.resizable;
    a.maximizable = c.maximizable;
    a.minimizable = c.minimizable;
    SharedRuntimeState state;
    auto delegate = EngineRef<cef_window_delegate_t>::adopt(
        make_window_delegate(state, 1, ThreadSafeCell<wendra::WindowAttributes>(a),
                             std::make_shared<std::atomic<bool>>(false)));
    cef_window_delegate_t* d = delegate.get();
    EXPECT_EQ(d->is_frameless(d, nullptr), c.frameless);
    EXPECT_EQ(d->with_standard_window_buttons(d, nullptr), c.buttons);
    EXPECT_EQ(d->can_resize(d, nullptr), c.resize);
    EXPECT_EQ(d->can_maximize(d, nullptr), c.maximize);
    EXPECT_EQ(d->can_minimize(d, nullptr), c.minimize);
  }
  // The count of live handler blocks is back at 0 once every case's delegate has been released at
  // the end of its loop turn.
  EXPECT_EQ(live_handler_blocks.load(), 0);
}

// Close attempts by the user: the first listener answer, the closable attribute and the closing
// flag decide.
struct CloseCase {
  std::string name;
  std::optional<bool> closable;
  // A listener that has no answer sends no reply at all.
  std::optional<bool> answer; // a listener's answer; none: no answer
  bool runtime_closing;       // the runtime itself started the close
  // The expected outcome: true when the window must be gone before the wait ends.
  bool closes;
  // Whether the framework must hear exactly one CloseRequested for the main window.
  bool asked;
};

class CloseAttempts : public WindowCreation, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseAttempts, DecideWhetherTheWindowGoes) {
  const CloseCase& c = GetParam();
  run({[&](const UiDispatchHandle& handle) {
    wendra::NewWindowSpec spec = main_window();
    spec.attributes.closable = c.closable;
    const CreatedWindow created = runtime_create_window(handle, std::move(spec)).value();
    // The listener replies only to CloseRequested and only when the case has an answer; the result
    // of the send is ignored.
    apply_window_request(handle.state, created.window_id,
                         WindowRequest{WindowRequest::AddNoticeListener{
                             1, [answer = c.answer](const WindowNotice& notice) {
                               if (const auto* ask =
                                       std::get_if<WindowNotice::CloseRequested>(&notice.kind);
                                   ask && answer) {
                                 (void)ask->reply.send(*answer);
                               }
                             }}});
    EngineRef<cef_window_t> window = engine_window(handle.state, created.window_id);
    // A close started by the runtime goes through close_window_by_id, while a user close comes
    // from the simulated engine.
    if (c.runtime_closing) {
      close_window_by_id(created.window_id, handle.state.windows);
    } else {
      cef_sim::user_close(window.get());
    }
    // A window expected to go gets 5000 ms; one expected to stay is only watched for 300 ms, since
    // nothing else ends that wait.
    const bool gone =
        cef_sim::pump_until([&] { return !window_exists(handle.state, created.window_id); },
                            std::chrono::milliseconds(c.closes ? 5000 : 300));
    EXPECT_EQ(gone, c.closes);
    if (!gone) {
      post_exit(handle);
    }
  }});
  // The framework hears of the window's notices once its handler is free again.
  EXPECT_EQ(std::count(log.begin(), log.end(), "main CloseRequested"), c.asked ? 1 : 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "ExitAsked"), 1);
}

// Traces: no reply or a false reply lets the window close; true vetoes it; closable false refuses
// it without asking; a close started by the runtime goes through even with closable false and a
// true reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloseAttempts,
    testing::Values(
        CloseCase{"no_answer_closes", std::nullopt, std::nullopt, false, true, true},
        CloseCase{"false_closes", true, false, false, true, true},
        CloseCase{"veto_keeps", std::nullopt, true, false, false, true},
        CloseCase{"not_closable_refused_unasked", false, std::nullopt, false, false, false},
        CloseCase{"runtime_close_skips_veto_and_closable", false, true, true, true, false}),
    [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(WindowCreation, MoveAndResizeOnlyWhenChangedAndFocusNotices) {
  run({[&](const UiDispatchHandle& handle) {
    wendra::NewWindowSpec spec = main_window();
    spec.attributes.position = wendra::LogicalPosition{100, 50};
    const CreatedWindow created = runtime_create_window(handle, std::move(spec)).value();
    EngineRef<cef_window_t> window = engine_window(handle.state, created.window_id);
    // Pumps so that the notices from creation settle before the moves begin.
    cef_sim::pump(5);
    cef_sim::user_move(window.get(), 200, 80);
    cef_sim::pump(5);
    // The same position a second time must raise no further Move notice.
    cef_sim::user_move(window.get(), 200, 80);
    cef_sim::pump(5);
    cef_sim::user_resize(window.get(), 900, 700);
    cef_sim::pump(5);
    wendra::NewWindowSpec other = main_window();
    other.label = "other";
    // Activating the second window takes focus from the main window, and reactivating the main
    // window gives it back.
    const CreatedWindow second = runtime_create_window(handle, std::move(other)).value();
    cef_sim::user_activate(engine_window(handle.state, second.window_id).get());
    cef_sim::pump(5);
    cef_sim::user_activate(window.get());
    cef_sim::pump(5);
    post_exit(handle);
  }});
  // Counting starts at the first move, so notices raised during creation are left out.
  const auto since_move = std::find(log.begin(), log.end(), "main Move 200,80");
  ASSERT_NE(since_move, log.end()) << testing::PrintToString(log);
  EXPECT_EQ(std::count(since_move, log.end(), "main Move 200,80"), 1) << "unchanged: no notice";
  EXPECT_EQ(std::count(since_move, log.end(), "main Resize"), 1) << testing::PrintToString(log);
  // A superset, because other notices may come between the two focus notices.
  EXPECT_THAT(std::vector<std::string>(since_move, log.end()),
              testing::IsSupersetOf({"main Focus lost", "main Focus gained"}));
}

TEST_F(WindowCreation, AutoResizingChildFollowsTheClientArea) {
  run({[&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, main_window()).value();
    wendra::NewWebviewSpec child = app_webview("child");
    // The requested 1100x740 does not decide the final size: auto-resize makes the child follow
    // the client area.
    child.attributes.bounds =
        wendra::Rect{wendra::LogicalPosition{0, 0}, wendra::LogicalSize{1100, 740}};
    child.attributes.auto_resize = true;
    (void)post_to_ui_thread(
        handle, UiMessage{UiMessage::OpenWebview{std::move(child), created.window_id, 7}});
    EngineRef<cef_window_t> window = engine_window(handle.state, created.window_id);
    const cef_rect_t before = webviews_of(handle.state, created.window_id)[0].bounds();
    cef_sim::user_resize(window.get(), 700, 500);
    cef_sim::pump(5);
    const std::vector<WebviewEntry> webviews = webviews_of(handle.state, created.window_id);
    const cef_sim::WindowInfo info = cef_sim::windows().at(0);
    // The child opened second and sits at index 1; its pixel bounds must equal the client area
    // after the resize.
    const PhysicalRect child_pixels = webviews[1].physical_bounds();
    EXPECT_EQ(child_pixels.width, static_cast<std::uint32_t>(info.client_area.width));
    EXPECT_EQ(child_pixels.height, static_cast<std::uint32_t>(info.client_area.height));
    EXPECT_NE(info.client_area.width, before.width) << "the window did change";
    post_exit(handle);
  }});
}

} // namespace
} // namespace runtime
