// The window delegate the runtime gives the engine, driven as the engine drives it: size limits in
// DIP from sizes and constraints, capabilities from the current attributes, accelerators left to
// the engine, close attempts, moves, resizes, focus notices and an auto-resizing child.
#include "window_creation_fixture.h"

namespace runtime {
namespace {

using namespace window_creation_testing;

// Calls a delegate slot as the engine does: each object argument carries a reference for the
// slot.
template <class R, class... Args>
R ask(cef_window_delegate_t* delegate,
      R (*cef_window_delegate_t::*slot)(cef_window_delegate_t*, cef_window_t*, Args...),
      cef_window_t* window, Args... args) {
  engine_add_ref(window);
  return (delegate->*slot)(delegate, window, args...);
}

cef_size_t ask_limit(cef_window_delegate_t* delegate,
                     cef_size_t (*cef_view_delegate_t::*slot)(cef_view_delegate_t*, cef_view_t*),
                     cef_window_t* window) {
  cef_view_delegate_t* view_delegate = &delegate->base.base;
  engine_add_ref(window);
  return (view_delegate->*slot)(view_delegate, window == nullptr ? nullptr : &window->base.base);
}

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
  set_scale(c.scale);
  run({[&](const UiDispatchHandle& handle) {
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
    cef_sim::end_window(window.get());
    post_exit(handle);
  }});
}

wendra::WindowAttributes limits(std::optional<wendra::Size> min, std::optional<wendra::Size> max,
                                std::optional<wendra::SizeConstraints> constraints = {}) {
  wendra::WindowAttributes a;
  a.min_inner_size = min;
  a.max_inner_size = max;
  a.size_constraints = constraints;
  return a;
}

constexpr int kMax = std::numeric_limits<std::int32_t>::max();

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

TEST_F(WindowCreation, SizeLimitsAnswerNoneWhileTheAttributesAreWritten) {
  ThreadSafeCell<wendra::WindowAttributes> attributes(
      limits(wendra::LogicalSize{400, 300}, wendra::LogicalSize{800, 600}));
  SharedRuntimeState state;
  auto delegate = EngineRef<cef_window_delegate_t>::adopt(
      make_window_delegate(state, 1, attributes, std::make_shared<std::atomic<bool>>(false)));
  attributes.with_write([&](wendra::WindowAttributes&) {
    const cef_size_t maximum =
        ask_limit(delegate.get(), &cef_view_delegate_t::get_maximum_size, nullptr);
    EXPECT_EQ(maximum.width, 0);
    EXPECT_EQ(maximum.height, 0);
  });
  EXPECT_EQ(ask_limit(delegate.get(), &cef_view_delegate_t::get_maximum_size, nullptr).width, 800);
}

// An accelerator is left to the engine: the window delegate answers 0.
TEST_F(WindowCreation, AcceleratorsAreLeftToTheEngine) {
  run({[&](const UiDispatchHandle& handle) {
    auto delegate = EngineRef<cef_window_delegate_t>::adopt(
        make_window_delegate(handle.state, 99, ThreadSafeCell<wendra::WindowAttributes>({}),
                             std::make_shared<std::atomic<bool>>(false)));
    auto window = EngineRef<cef_window_t>::adopt(
        cef_sim::make_window({.delegate = delegate.reference_for_engine()}));
    std::optional<int> handled;
    cef_sim::accelerator(window.get(), 7, [&handled](int answer) { handled = answer; });
    EXPECT_TRUE(cef_sim::pump_until([&] { return handled.has_value(); }));
    EXPECT_EQ(handled, std::optional<int>(0));
    cef_sim::end_window(window.get());
    post_exit(handle);
  }});
}

struct CapabilityCase {
  std::optional<bool> decorations, resizable, maximizable, minimizable;
  int frameless, buttons, resize, maximize, minimize;
};

TEST(WindowCapabilities, FollowTheCurrentAttributes) {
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
  EXPECT_EQ(live_handler_blocks.load(), 0);
}

// Close attempts by the user: the first listener answer, the closable attribute and the closing
// flag decide.
struct CloseCase {
  std::string name;
  std::optional<bool> closable;
  std::optional<bool> answer; // a listener's answer; none: no answer
  bool runtime_closing;       // the runtime itself started the close
  bool closes;
  bool asked;
};

class CloseAttempts : public WindowCreation, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseAttempts, DecideWhetherTheWindowGoes) {
  const CloseCase& c = GetParam();
  run({[&](const UiDispatchHandle& handle) {
    wendra::NewWindowSpec spec = main_window();
    spec.attributes.closable = c.closable;
    const CreatedWindow created = runtime_create_window(handle, std::move(spec)).value();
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
    if (c.runtime_closing) {
      close_window_by_id(created.window_id, handle.state.windows);
    } else {
      cef_sim::user_close(window.get());
    }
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
    cef_sim::pump(5);
    cef_sim::user_move(window.get(), 200, 80);
    cef_sim::pump(5);
    cef_sim::user_move(window.get(), 200, 80);
    cef_sim::pump(5);
    cef_sim::user_resize(window.get(), 900, 700);
    cef_sim::pump(5);
    wendra::NewWindowSpec other = main_window();
    other.label = "other";
    const CreatedWindow second = runtime_create_window(handle, std::move(other)).value();
    cef_sim::user_activate(engine_window(handle.state, second.window_id).get());
    cef_sim::pump(5);
    cef_sim::user_activate(window.get());
    cef_sim::pump(5);
    post_exit(handle);
  }});
  const auto since_move = std::find(log.begin(), log.end(), "main Move 200,80");
  ASSERT_NE(since_move, log.end()) << testing::PrintToString(log);
  EXPECT_EQ(std::count(since_move, log.end(), "main Move 200,80"), 1) << "unchanged: no notice";
  EXPECT_EQ(std::count(since_move, log.end(), "main Resize"), 1) << testing::PrintToString(log);
  EXPECT_THAT(std::vector<std::string>(since_move, log.end()),
              testing::IsSupersetOf({"main Focus lost", "main Focus gained"}));
}

TEST_F(WindowCreation, AutoResizingChildFollowsTheClientArea) {
  run({[&](const UiDispatchHandle& handle) {
    const CreatedWindow created = runtime_create_window(handle, main_window()).value();
    wendra::NewWebviewSpec child = app_webview("child");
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
    const PhysicalRect child_pixels = webviews[1].physical_bounds();
    EXPECT_EQ(child_pixels.width, static_cast<std::uint32_t>(info.client_area.width));
    EXPECT_EQ(child_pixels.height, static_cast<std::uint32_t>(info.client_area.height));
    EXPECT_NE(info.client_area.width, before.width) << "the window did change";
    post_exit(handle);
  }});
}

} // namespace
} // namespace runtime
