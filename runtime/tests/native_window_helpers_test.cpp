// The native-window helpers against a real engine window of the simulated engine and the Win32
// model: the caption-drag subclass and the drag, decoration style bits, client and frame sizes,
// the dark title bar, content protection and application icons.
#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/handler_object.h"
#include "runtime/cef_impl/platform_helpers.h"
#include "runtime/lib/thread_identity.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <dwmapi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace runtime {
namespace {

using win32_sim::Api;

// Engine objects a delegate slot receives carry a reference that the slot releases.
template <class T> void release_argument(T argument) {
  // Among the argument types of the slots filled below, only window and view pointers carry a
  // reference to release. Everything else is left alone.
  if constexpr (std::is_same_v<T, cef_window_t*> || std::is_same_v<T, cef_view_t*>) {
    engine_release(argument);
  }
}

// A slot that releases what it was handed and answers the empty value.
template <class Slot> struct Default;
// This matches a slot's function-pointer type, so one template covers every signature: Self is the
// delegate and Args are the remaining parameters.
template <class R, class Self, class... Args> struct Default<R (*)(Self, Args...)> {
  // The fold calls release_argument on each argument in turn, so every window or view handed in
  // gives up the reference it came with.
  static R call(Self, Args... args) noexcept {
    (release_argument(args), ...);
    if constexpr (!std::is_void_v<R>) {
      // The return is value-initialized: 0 for integer answers, null for pointers, and zeroed for
      // structures such as sizes and rectangles.
      return R{};
    }
  }
};

// The slot type is deduced from the member, so each slot gets the Default that matches its own
// signature.
template <class Slot> void fill(Slot& slot) {
  slot = &Default<Slot>::call;
}

// The handler payload for a delegate that keeps no state of its own.
struct NoPayload {};

// The least a window needs: every slot answers the engine's defaults, and closing is allowed.
cef_window_delegate_t* make_test_window_delegate() {
  // The delegate is zeroed first, so a slot not filled below stays null.
  cef_window_delegate_t d{};
  cef_view_delegate_t& v = d.base.base;
  fill(v.get_preferred_size);
  fill(v.get_minimum_size);
  fill(v.get_maximum_size);
  fill(v.get_height_for_width);
  fill(v.on_parent_view_changed);
  fill(v.on_child_view_changed);
  fill(v.on_window_changed);
  fill(v.on_layout_changed);
  fill(v.on_focus);
  fill(v.on_blur);
  fill(v.on_theme_changed);
  fill(d.on_window_created);
  fill(d.on_window_closing);
  fill(d.on_window_destroyed);
  fill(d.on_window_activation_changed);
  fill(d.on_window_bounds_changed);
  fill(d.on_window_fullscreen_transition);
  fill(d.get_parent_window);
  fill(d.is_window_modal_dialog);
  fill(d.get_initial_bounds);
  fill(d.get_initial_show_state);
  fill(d.is_frameless);
  fill(d.with_standard_window_buttons);
  fill(d.get_titlebar_height);
  fill(d.accepts_first_mouse);
  fill(d.can_resize);
  fill(d.can_maximize);
  fill(d.can_minimize);
  // This is the only non-default answer. 1 allows the close that TearDown asks for; Default would
  // answer 0 here.
  d.can_close = [](cef_window_delegate_t*, cef_window_t* window) noexcept {
    engine_release(window);
    return 1;
  };
  fill(d.on_accelerator);
  fill(d.on_key_event);
  fill(d.on_theme_colors_changed);
  fill(d.get_window_runtime_style);
  fill(d.get_linux_window_properties);
  // live_handler_blocks, which TearDown checks, counts the blocks made this way.
  return make_handler(d, NoPayload{});
}

// A running engine with one open Views window; this thread is the UI thread. Each test ends
// with the window closed, the engine shut down and both ledgers at zero.
class NativeWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // Both simulators start empty, so windows, calls and ledgers from an earlier test do not carry
    // over.
    cef_sim::reset();
    win32_sim::reset();
    cef_sim::set_process_arguments({"app"});
    // The API hash is queried before cef_initialize is called.
    ASSERT_NE(cef_api_hash(CEF_API_VERSION, 0), nullptr);
    const cef_main_args_t args{};
    cef_settings_t settings{};
    // CEF structures carry their own size, which the library reads.
    settings.size = sizeof settings;
    settings.no_sandbox = 1;
    ASSERT_EQ(cef_initialize(&args, &settings, nullptr, nullptr), 1);
    // Marks this thread as the UI thread for the helpers under test.
    set_ui_thread_identity(current_thread_identity());
    window_ =
        EngineRef<cef_window_t>::adopt(cef_window_create_top_level(make_test_window_delegate()));
    ASSERT_TRUE(window_);
    hwnd_ = call_method(window_.get(), &cef_window_t::get_window_handle);
    ASSERT_NE(hwnd_, nullptr);
    // This is the engine's own procedure, recorded before any test subclasses the window. Every
    // forwarding check compares against it.
    engine_procedure_ = win32_sim::window(hwnd_)->procedure;
  }

  void TearDown() override {
    // Closing goes through can_close and finishes in later tasks, which are pumped until the
    // simulator reports the window closed.
    call_method(window_.get(), &cef_window_t::close);
    EXPECT_TRUE(cef_sim::pump_until([] { return cef_sim::windows().at(0).closed; }));
    // The test's reference is dropped before shutdown so the ledger can reach zero.
    window_.reset();
    cef_shutdown();
    set_ui_thread_identity(0);
    // A zero ledger means every engine object that was made has also been released.
    EXPECT_TRUE(cef_sim::ledger().zero()) << cef_sim::ledger().describe();
    EXPECT_EQ(live_handler_blocks.load(), 0);
    cef_sim::reset();
  }

  WNDPROC current_procedure() const { return win32_sim::window(hwnd_)->procedure; }
  HANDLE stored_procedure() const { return GetPropW(hwnd_, kOriginalWndProcProperty); }

  // The procedures CallWindowProcW was asked to run since the log was last cleared.
  std::vector<std::intptr_t> forwarded_to() const {
    std::vector<std::intptr_t> out;
    for (const auto& call : win32_sim::calls()) {
      if (call.api == Api::CallWindowProcW) {
        // The first argument of CallWindowProcW is the procedure it is asked to run.
        out.push_back(call.args.at(0));
      }
    }
    return out;
  }

  std::intptr_t engine_procedure_address() const {
    return reinterpret_cast<std::intptr_t>(engine_procedure_);
  }

  EngineRef<cef_window_t> window_;
  HWND hwnd_ = nullptr;
  WNDPROC engine_procedure_ = nullptr;
};

constexpr UINT kMouseMove = 0x0200;

TEST_F(NativeWindow, InstalledTwiceTheSubclassStillForwardsToTheEnginesProcedure) {
  // Precondition: the window does not run the subclass yet, otherwise the install checks would
  // prove nothing.
  ASSERT_NE(engine_procedure_, &drag_window_proc);
  ASSERT_TRUE(install_drag_window_proc(window_.get()).ok());
  // The second install finds its own procedure in place. It must not store that as the original,
  // or the subclass would forward to itself.
  ASSERT_TRUE(install_drag_window_proc(window_.get()).ok());
  EXPECT_EQ(current_procedure(), &drag_window_proc);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(stored_procedure()), engine_procedure_address());

  win32_sim::clear_calls();
  win32_sim::deliver(hwnd_, kMouseMove, 0, 0);
  // Exactly one forward, and it goes to the engine's procedure.
  EXPECT_EQ(forwarded_to(), std::vector<std::intptr_t>{engine_procedure_address()});
}

TEST_F(NativeWindow, FailedReplacementReportsItsOwnErrorAndStoresNothing) {
  SetLastError(ERROR_FILE_NOT_FOUND); // stale, from an earlier call
  // Only the next SetWindowLongPtrW call fails, with this error.
  win32_sim::fail_next(Api::SetWindowLongPtrW, ERROR_ACCESS_DENIED);
  win32_sim::clear_calls();
  auto installed = install_drag_window_proc(window_.get());
  ASSERT_FALSE(installed.ok());
  // The reported error is the replacement's own, not the stale one set above.
  EXPECT_EQ(installed.error(), WindowsError{ERROR_ACCESS_DENIED});
  EXPECT_EQ(current_procedure(), engine_procedure_);
  EXPECT_EQ(stored_procedure(), nullptr);

  // The last error was cleared right before the replacement, so a previous value of 0 can be
  // told from a failure.
  const auto calls = win32_sim::calls();
  // Finds the first SetWindowLongPtrW call. The asserts require that it is not the first entry in
  // the log.
  std::size_t replace = 0;
  while (replace < calls.size() && calls[replace].api != Api::SetWindowLongPtrW) {
    ++replace;
  }
  ASSERT_GT(replace, 0u);
  ASSERT_LT(replace, calls.size());
  EXPECT_EQ(calls[replace - 1].api, Api::SetLastError);
  EXPECT_EQ(calls[replace - 1].args.at(0), 0);
}

TEST_F(NativeWindow, FailedStoreOfTheReplacedProcedurePutsItBack) {
  // The replacement succeeds, but storing the replaced procedure as a window property fails.
  win32_sim::fail_next(Api::SetPropW, ERROR_NOT_ENOUGH_MEMORY);
  auto installed = install_drag_window_proc(window_.get());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), WindowsError{ERROR_NOT_ENOUGH_MEMORY});
  EXPECT_EQ(current_procedure(), engine_procedure_) << "no subclass without a stored procedure";
  EXPECT_EQ(stored_procedure(), nullptr);

  // fail_next covers a single call, so this install runs without a failure.
  EXPECT_TRUE(install_drag_window_proc(window_.get()).ok()) << "a later attempt may succeed";
  EXPECT_EQ(current_procedure(), &drag_window_proc);
}

TEST_F(NativeWindow, SubclassWithNothingStoredAnswersWithTheDefaultProcedure) {
  // The procedure is set directly instead of through install, so no original procedure is stored
  // as a property.
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&drag_window_proc));
  win32_sim::clear_calls();
  win32_sim::deliver(hwnd_, kMouseMove, 1, 2);
  EXPECT_TRUE(forwarded_to().empty());
  const auto calls = win32_sim::calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().api, Api::DefWindowProcW);
  // DefWindowProcW receives the message unchanged: the same window, message and both parameters.
  EXPECT_EQ(calls.back().args,
            (std::vector<std::intptr_t>{reinterpret_cast<std::intptr_t>(hwnd_), kMouseMove, 1, 2}));
}

TEST_F(NativeWindow, DragPostsACaptionPressThatPassesTheEnginesProcedure) {
  ASSERT_TRUE(install_drag_window_proc(window_.get()).ok());
  // The press will carry this screen position. Capture is held so the drag has a capture to
  // release.
  win32_sim::set_cursor_pos({-10, 20});
  win32_sim::set_capture(hwnd_);
  win32_sim::clear_calls();
  start_window_drag(window_.get());
  EXPECT_EQ(win32_sim::capture(), nullptr);
  // The press is posted, not sent, so it arrives only when messages are pumped, and it is the only
  // posted message.
  EXPECT_EQ(win32_sim::pump_messages(), 1u);
  win32_sim::deliver(hwnd_, kMouseMove, 0, 0);

  // 0x0014FFF6 packs the cursor position: y = 20 (0x0014) in the high word and x = -10 as the
  // 16-bit 0xFFF6 in the low word.
  const std::vector<std::intptr_t> press = {reinterpret_cast<std::intptr_t>(hwnd_),
                                            WM_NCLBUTTONDOWN, HTCAPTION, 0x0014FFF6};
  std::vector<std::vector<std::intptr_t>> defaults;
  for (const auto& call : win32_sim::calls()) {
    if (call.api == Api::DefWindowProcW) {
      defaults.push_back(call.args);
    }
  }
  ASSERT_FALSE(defaults.empty());
  EXPECT_EQ(defaults.front(), press) << "straight to the system, not through the engine";
  EXPECT_EQ(forwarded_to(), std::vector<std::intptr_t>{engine_procedure_address()})
      << "only the other message reaches the engine's procedure";
  // The Win32 model records one caption drag, made when the press reached DefWindowProcW.
  ASSERT_EQ(win32_sim::caption_drags().size(), 1u);
  EXPECT_EQ(win32_sim::caption_drags()[0].lparam, 0x0014FFF6);

  // Without a cursor position the press starts at (0, 0).
  win32_sim::fail_next(Api::GetCursorPos, ERROR_ACCESS_DENIED);
  start_window_drag(window_.get());
  win32_sim::pump_messages();
  ASSERT_EQ(win32_sim::caption_drags().size(), 2u);
  EXPECT_EQ(win32_sim::caption_drags()[1].lparam, 0);
}

TEST_F(NativeWindow, DecorationsSetOrClearExactlyTheirFiveBits) {
  // kBits is the mask the decorations own. Every bit outside it must survive unchanged.
  constexpr std::uint32_t kBits = 0xCF0000u;
  // A fixed seed, so every run checks the same styles.
  std::mt19937 random(20261213);
  for (int round = 0; round < 8; ++round) {
    // The bits outside the mask are random but stay the same for both decorated values within a
    // round.
    const std::uint32_t others = static_cast<std::uint32_t>(random()) & ~kBits;
    for (bool decorated : {false, true}) {
      // The mask bits start as a random mix, so setting and clearing are both checked from partial
      // states.
      const std::uint32_t before = others | (static_cast<std::uint32_t>(random()) & kBits);
      SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(before));
      win32_sim::clear_calls();
      apply_decorations_style(window_.get(), decorated);
      EXPECT_EQ(win32_sim::window(hwnd_)->style, decorated ? others | kBits : others)
          << std::hex << before;
      const auto calls = win32_sim::calls();
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back().api, Api::SetWindowPos);
      // The style change ends with SetWindowPos on the window, with zero position and size and
      // these flags.
      EXPECT_EQ(calls.back().args,
                (std::vector<std::intptr_t>{reinterpret_cast<std::intptr_t>(hwnd_), 0, 0, 0, 0, 0,
                                            0x37}));
    }
  }
}

TEST_F(NativeWindow, ClientAndFrameSizesComeFromTheRectanglesAndWrap) {
  win32_sim::WindowSpec spec;
  spec.style = WS_CAPTION | WS_THICKFRAME;
  spec.rect = {100, 100, 916, 739};
  HWND framed = win32_sim::create_window(spec);
  // The frame borders are 8 left, 31 top, 8 right and 8 bottom, so the frame adds 16 to the width
  // and 39 to the height.
  ASSERT_TRUE(win32_sim::set_frame(framed, RECT{8, 31, 8, 8})); // 16 x 39 in all

  // The window rectangle is 816 x 639 (916 - 100, 739 - 100); minus the frame that leaves an 800 x
  // 600 client.
  EXPECT_EQ(window_client_rect(framed), (wendra::PhysicalSize{800, 600}));
  // The frame size is the requested client size plus the window-minus-client difference: 800 + 16
  // = 816 and 600 + 39 = 639.
  EXPECT_EQ(window_frame_rects(framed, 800, 600), (wendra::PhysicalSize{816, 639}));
  // Unsigned arithmetic wraps: 0xFFFFFFF8 + 16 = 8 and 0xFFFFFFF0 + 39 = 23, modulo 2^32.
  EXPECT_EQ(window_frame_rects(framed, 0xFFFFFFF8u, 0xFFFFFFF0u), (wendra::PhysicalSize{8, 23}));

  // A failing call counts as an all-zero rectangle.
  win32_sim::fail_next(Api::GetClientRect, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(window_client_rect(framed), (wendra::PhysicalSize{0, 0}));
  win32_sim::fail_next(Api::GetWindowRect, ERROR_INVALID_WINDOW_HANDLE);
  // With the window rectangle zero and the client still 800 x 600, the difference is -800 and
  // -600, which wraps as unsigned.
  EXPECT_EQ(window_frame_rects(framed, 10, 10), (wendra::PhysicalSize{10u - 800u, 10u - 600u}));
  // With no window both rectangles come out zero, so the difference is zero and the size passes
  // through unchanged.
  EXPECT_EQ(window_frame_rects(nullptr, 10, 10), (wendra::PhysicalSize{10, 10}));
}

TEST_F(NativeWindow, DarkTitleBarAndContentProtection) {
  // Reads DWM attribute 20 as the simulator stored it. at() throws if it was never set.
  auto dark_mode = [&] { return win32_sim::window(hwnd_)->dwm_attributes.at(20); };
  apply_dark_mode(window_.get(), wendra::WindowTheme::Dark);
  EXPECT_EQ(dark_mode(), 1u);
  apply_dark_mode(window_.get(), std::nullopt);
  EXPECT_EQ(dark_mode(), 0u) << "no theme turns the dark title bar off";
  apply_dark_mode(window_.get(), wendra::WindowTheme::Dark);
  apply_dark_mode(window_.get(), wendra::WindowTheme::Light);
  EXPECT_EQ(dark_mode(), 0u);

  apply_content_protection(window_.get(), true);
  EXPECT_EQ(win32_sim::window(hwnd_)->display_affinity, 0x11u);
  apply_content_protection(window_.get(), false);
  EXPECT_EQ(win32_sim::window(hwnd_)->display_affinity, 0u);
}

// Every byte is 0x7F, and the byte count is given separately, so it need not equal width * height
// * 4.
wendra::Icon icon(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
  return wendra::Icon{std::vector<std::uint8_t>(bytes, 0x7F), width, height};
}

// The ledger's live count of images: 0 when none was made or all have been released.
std::int64_t live_images() {
  const auto live = cef_sim::ledger().live_objects;
  auto found = live.find("cef_image_t");
  return found == live.end() ? 0 : found->second;
}

TEST_F(NativeWindow, IconsTheEngineRefusesLeaveTheOldOneAndAreReleased) {
  auto icon_scales = [] { return cef_sim::windows().at(0).icon_scales; };
  // 2 x 2 pixels at 4 bytes each is exactly 16 bytes, so the icon is accepted and shown at scale
  // 1.
  set_window_icon(window_.get(), icon(2, 2, 16));
  EXPECT_EQ(icon_scales(), std::vector<float>{1.0f});
  EXPECT_EQ(live_images(), 1) << "the window holds it; the runtime kept no reference";

  // The engine refuses the next add_bitmap, so the 4 x 4 icon fails at that point.
  cef_sim::refuse_add_bitmap();
  set_window_icon(window_.get(), icon(4, 4, 64));
  // 15 is one byte short of the 16 that 2 x 2 x 4 needs, so the icon is refused.
  set_window_icon(window_.get(), icon(2, 2, 15)); // too few bytes for its size
  // The next image creation fails, so this call never gets an image.
  cef_sim::fail_image_create();
  set_window_icon_b(window_.get(), icon(2, 2, 16));
  EXPECT_EQ(icon_scales(), std::vector<float>{1.0f});
  // The first icon is still shown, and every image made for a failed attempt has been released.
  EXPECT_EQ(live_images(), 1);

  // nullopt removes the icon, and the window gives up the last image.
  set_window_icon_b(window_.get(), std::nullopt);
  EXPECT_TRUE(icon_scales().empty());
  EXPECT_EQ(live_images(), 0);
  // 1 x 1 pixel with 4 bytes is the smallest icon that is accepted.
  set_window_icon_b(window_.get(), icon(1, 1, 4));
  EXPECT_EQ(icon_scales(), std::vector<float>{1.0f});
}

// The engine takes the pixels as they are: 8-bit RGBA, alpha already applied, four bytes a pixel
// and no more. Another colour or alpha type would show other colours; the sizes are told apart.
TEST_F(NativeWindow, TheIconReachesTheEngineAsPremultipliedRgbaOfItsWholeSize) {
  cef_sim::clear_calls();
  // 3 x 2 pixels at 4 bytes each makes 24 bytes, and the width and height differ, so a swapped
  // size would show.
  set_window_icon(window_.get(), icon(3, 2, 24));
  std::vector<std::string> added;
  for (const cef_sim::Call& call : cef_sim::calls("cef_image_t::add_bitmap")) {
    added.push_back(call.arguments);
  }
  // Colour type 0 is CEF_COLOR_TYPE_RGBA_8888, alpha type 1 CEF_ALPHA_TYPE_PREMULTIPLIED.
  EXPECT_EQ(added, std::vector<std::string>{"1.000000, 3x2, color 0, alpha 1, 24 bytes"});
}

} // namespace
} // namespace runtime
