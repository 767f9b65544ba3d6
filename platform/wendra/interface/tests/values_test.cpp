/*
 * Checks the value rules of the interface types through the umbrella header: which one-shot
 * carriers may be copied or moved, how copies of window notices share or split what they carry,
 * the fixed tag order of run-loop events, unset versus false flags, icon comparison by content,
 * the cookie domain reading, and the framework's window defaults.
 */
#include "wendra/runtime_interface.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace wendra {
namespace {

// One-shot answers must not be copied (a copy could answer twice); the records that carry them
// still move.
static_assert(!std::is_copy_constructible_v<ProtocolResponder>);
// These checks run at compile time, so a copy constructor added to InvokeCall, or a member that
// blocks moving InvokeCall or NewWindowSpec, breaks the build.
static_assert(!std::is_copy_constructible_v<InvokeCall>);
static_assert(std::is_move_constructible_v<InvokeCall>);
static_assert(std::is_move_constructible_v<NewWindowSpec>);

TEST(WindowNotice, ACopiedCloseRequestHoldsItsOwnSender) {
  auto [tx, rx] = sigmo::make_reply_channel<bool>();
  // The notice gets its own copy of tx; moving tx into a scope that ends then drops the test's
  // sender, leaving the notice's as the only one.
  auto original = std::make_unique<WindowNotice>(WindowNotice{WindowNotice::CloseRequested{tx}});
  { auto gone = std::move(tx); }
  WindowNotice copy = *original;
  EXPECT_EQ(copy, *original); // same channel

  // After the original is destroyed only the copy's sender remains: the channel is empty but not
  // disconnected, and a send through the copy arrives.
  original.reset();
  auto& reply = std::get<WindowNotice::CloseRequested>(copy.kind).reply;
  EXPECT_EQ(rx.try_recv().error(), sigmo::TryRecvError::Empty); // the copy keeps it open
  EXPECT_TRUE(reply.send(true));
  EXPECT_EQ(rx.try_recv().value(), true);

  // Assigning another kind destroys the copy's CloseRequested and with it the last sender, so the
  // receiver now sees the channel disconnected.
  copy = WindowNotice{WindowNotice::Destroyed{}};
  EXPECT_EQ(rx.try_recv().error(), sigmo::TryRecvError::Disconnected);
}

TEST(WindowNotice, ACopiedDragNoticeHasItsOwnPathList) {
  WindowNotice original{DragDrop{DragDrop::Drop{{"C:/in/a.png"}, {10, 20}}}};
  WindowNotice copy = original;
  // Adding a path to the copy's list leaves the original with its single path, and the two notices
  // then compare unequal.
  std::get<DragDrop::Drop>(std::get<DragDrop>(copy.kind).event).paths.push_back("C:/in/b.png");

  const auto& kept = std::get<DragDrop::Drop>(std::get<DragDrop>(original.kind).event);
  EXPECT_EQ(kept.paths.size(), 1u);
  EXPECT_NE(copy, original);
}

TEST(WindowNotice, CompareByKindAndPayload) {
  using N = WindowNotice;
  EXPECT_EQ((N{N::Move{{1, 2}}}), (N{N::Move{{1, 2}}}));
  EXPECT_NE((N{N::Move{{1, 2}}}), (N{N::Move{{2, 1}}}));
  EXPECT_NE(N{N::Focus{true}}, N{N::Focus{false}});
  EXPECT_NE(N{N::Destroyed{}}, N{N::ThemeChanged{WindowTheme::Light}});
}

TEST(RunLoopEvent, TagsFollowTheFixedOrder) {
  auto [tx, rx] = sigmo::make_reply_channel<sigmo::Unit>();
  using E = RunLoopEvent;
  // Each case pairs an event with the tag it must report; tag() is the variant index, so
  // reordering the alternatives of kind changes these numbers.
  const std::pair<RunLoopEvent, std::size_t> cases[] = {
      {E{E::Exit{}}, 0},
      {E{E::ExitAsked{3, tx}}, 1},
      {E{E::WindowEvent{"main", WindowNotice{WindowNotice::Destroyed{}}}}, 2},
      {E{E::Reserved3{"x", nlohmann::json(1)}}, 3},
      {E{E::EngineReady{}}, 4},
      {E{E::Reserved5{}}, 5},
      {E{E::LoopIdle{}}, 6},
      {E{E::UrlsOpened{}}, 7},
      {E{E::UserPayload{std::string("payload")}}, 8},
  };
  for (const auto& [event, tag] : cases)
    EXPECT_EQ(event.tag(), tag);
}

TEST(RunLoopEvent, DestroyingExitAskedReleasesItsReplySender) {
  auto [tx, rx] = sigmo::make_reply_channel<sigmo::Unit>();
  {
    // The event holds the only sender; while it lives the receiver sees Empty, and destroying it
    // disconnects the channel.
    RunLoopEvent event{RunLoopEvent::ExitAsked{std::nullopt, std::move(tx)}};
    EXPECT_EQ(rx.try_recv().error(), sigmo::TryRecvError::Empty);
  }
  EXPECT_EQ(rx.try_recv().error(), sigmo::TryRecvError::Disconnected);
}

TEST(WindowAttributes, AnUnsetFlagDiffersFromFalse) {
  WindowAttributes unset;
  WindowAttributes refused;
  // An optional holding false is unequal to an empty one, so the defaulted comparison tells the
  // two records apart.
  refused.resizable = false;
  EXPECT_NE(unset, refused);
  WindowAttributes copy = refused;
  EXPECT_EQ(copy, refused);
}

TEST(Icon, OwnedAndBorrowedPixelsCompareByContent) {
  static constexpr std::array<std::uint8_t, 8> pixels{213, 95, 57, 255, 1, 2, 3, 4};
  // Both icons have the 2 by 1 shape and the same eight bytes; pixels() returns the borrowed span
  // itself, so its data pointer is the array's.
  Icon borrowed{std::span<const std::uint8_t>(pixels), 2, 1};
  Icon owned{std::vector<std::uint8_t>(pixels.begin(), pixels.end()), 2, 1};
  EXPECT_EQ(borrowed, owned);
  EXPECT_EQ(borrowed.pixels().data(), pixels.data()); // borrowed bytes are not copied

  // A 1 by 2 shape with the same eight bytes compares unequal, because width and height are
  // compared too.
  Icon other_shape = owned;
  other_shape.width = 1;
  other_shape.height = 2;
  EXPECT_NE(other_shape, owned);
  Icon other_pixel = owned;
  std::get<std::vector<std::uint8_t>>(other_pixel.rgba)[7] = 0;
  EXPECT_NE(other_pixel, owned);
}

TEST(CookieRecord, DomainReadsWithoutOneLeadingDot) {
  struct Case {
    std::optional<std::string> domain;
    std::optional<std::string_view> read;
  };
  // Only one leading dot is removed: two dots leave one, a lone dot reads as empty, a dotless
  // domain is unchanged, and an absent domain reads as absent.
  const Case cases[] = {
      {".orbel.example", "orbel.example"}, {"..orbel.example", ".orbel.example"},
      {"orbel.example", "orbel.example"},  {".", ""},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    CookieRecord cookie;
    cookie.domain = c.domain;
    EXPECT_EQ(cookie.bare_domain(), c.read) << c.domain.value_or("(absent)");
    EXPECT_EQ(cookie.domain, c.domain); // the record itself keeps what was set
  }
}

// The framework's defaults for a window entry are the values the application relies on for
// window "main", apart from its title and size.
TEST(WindowConfig, DefaultsAreTheFrameworksWindowDefaults) {
  const WindowConfig config;
  EXPECT_EQ(config.label, "main");
  EXPECT_EQ(config.url, "index.html");

  // Each member here must default to true and each in the next list to false.
  const bool switched_on[] = {
      config.create,      config.drag_drop_enabled, config.resizable, config.maximizable,
      config.minimizable, config.closable,          config.focus,     config.focusable,
      config.visible,     config.decorations,       config.shadow,    config.allow_link_preview};
  for (bool on : switched_on)
    EXPECT_TRUE(on);

  const bool switched_off[] = {config.center,
                               config.fullscreen,
                               config.transparent,
                               config.maximized,
                               config.always_on_bottom,
                               config.always_on_top,
                               config.visible_on_all_workspaces,
                               config.content_protected,
                               config.skip_taskbar,
                               config.hidden_title,
                               config.accept_first_mouse,
                               config.incognito,
                               config.zoom_hotkeys_enabled,
                               config.browser_extensions_enabled,
                               config.use_https_scheme,
                               config.javascript_disabled,
                               config.disable_input_accessory_view};
  for (bool off : switched_off)
    EXPECT_FALSE(off);

  // Each optional member must start empty: the or of their truth values is false only if none
  // holds a value.
  EXPECT_FALSE(config.x || config.y || config.min_width || config.min_height || config.max_width ||
               config.max_height || config.prevent_overflow || config.user_agent || config.theme ||
               config.devtools || config.background_color || config.background_throttling ||
               config.proxy_url || config.parent || config.data_directory ||
               config.data_store_identifier || config.window_classname ||
               config.additional_browser_args || config.window_effects ||
               config.traffic_light_position || config.tabbing_identifier);
  EXPECT_EQ(config.title_bar_style, TitleBarStyle::Default);
  EXPECT_EQ(config.scroll_bar_style, ScrollBarStyle::Default);
}

} // namespace
} // namespace wendra
