// WindowRequest: one operation on one window, carried to the UI thread inside
// `UiMessage::ToWindow` and consumed there by `apply_window_request`.
//
// The kinds are numbered by their place in the variant, an order fixed for good (the index is
// the kind's number). A query kind owns the sending end of a one-value reply channel; it is
// answered exactly once, or the sending end goes with the request and the asker learns that no
// answer comes. Every other kind carries the value to apply, or nothing.
//
// Threads: a request has one owner at a time and moves between threads whole. No lock.
#pragma once

#include "runtime/lib/reply.h"

#include "lib/channel.h"
#include "wendra/units.h"
#include "wendra/window_notice.h"
#include "wendra/window_values.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace runtime {

// Each nested struct is one kind, and the number above it must equal its index in `Kind`, so a new
// kind goes at the end of the variant and the count checked below is raised with it.
struct WindowRequest {
  // 0
  struct Close {};
  // 1
  struct Destroy {};
  // 2
  struct AddNoticeListener {
    // The key in the window's listener map: a listener added under an id already there replaces
    // the earlier one, and listeners are called in ascending id order.
    std::uint32_t listener_id = 0;
    // Dropped uncalled when the window is no longer in the table.
    wendra::WindowNoticeListener listener;
  };
  // 3
  struct ScaleFactor {
    // Sent once by `answer_window_query`; with no window there is no value to send, and the sender
    // goes with the request.
    ReplyTo<double> reply;
  };
  // 4
  struct InnerPosition {
    ReplyTo<wendra::PhysicalPosition> reply;
  };
  // 5
  struct OuterPosition {
    ReplyTo<wendra::PhysicalPosition> reply;
  };
  // 6
  struct InnerSize {
    ReplyTo<wendra::PhysicalSize> reply;
  };
  // 7
  struct OuterSize {
    ReplyTo<wendra::PhysicalSize> reply;
  };
  // 8
  struct IsFullscreen {
    ReplyTo<bool> reply;
  };
  // 9
  struct IsMinimized {
    ReplyTo<bool> reply;
  };
  // 10
  struct IsMaximized {
    ReplyTo<bool> reply;
  };
  // 11
  struct IsFocused {
    ReplyTo<bool> reply;
  };
  // 12
  struct IsDecorated {
    ReplyTo<bool> reply;
  };
  // 13
  struct IsResizable {
    ReplyTo<bool> reply;
  };
  // 14
  struct IsMaximizable {
    ReplyTo<bool> reply;
  };
  // 15
  struct IsMinimizable {
    ReplyTo<bool> reply;
  };
  // 16
  struct IsClosable {
    ReplyTo<bool> reply;
  };
  // 17
  struct IsVisible {
    ReplyTo<bool> reply;
  };
  // 18
  struct Title {
    ReplyTo<std::string> reply;
  };
  // 19
  struct CurrentMonitor {
    ReplyTo<std::optional<wendra::MonitorRecord>> reply;
  };
  // 20
  struct PrimaryMonitor {
    ReplyTo<std::optional<wendra::MonitorRecord>> reply;
  };
  // 21
  struct MonitorFromPoint {
    double x = 0; // physical screen pixels
    double y = 0;
    ReplyTo<std::optional<wendra::MonitorRecord>> reply;
  };
  // 22
  struct AvailableMonitors {
    ReplyTo<std::vector<wendra::MonitorRecord>> reply;
  };
  // 23
  struct Theme {
    ReplyTo<wendra::WindowTheme> reply;
  };
  // 24
  struct IsEnabled {
    // Answered by `answer_windowless_query` without any window lookup, even though `SetEnabled`
    // targets a window.
    ReplyTo<bool> reply;
  };
  // 25
  struct IsAlwaysOnTop {
    ReplyTo<bool> reply;
  };
  // 26
  // Answers the handle-unavailable error, never a `RuntimeError`.
  struct NativeHandle {
    sigmo::ReplySender<wendra::NativeHandleResult> reply;
  };
  // 27
  struct Center {};
  // 28
  struct RequestUserAttention {
    // Attention is among the ignored kinds: `is_ignored_window_change` accepts it, looks no window
    // up, and this payload is dropped with the request.
    std::optional<wendra::UserAttentionType> value;
  };
  // 29
  struct SetEnabled {
    // Enabling is ignored, so this value is never stored or applied.
    bool value = false;
  };
  // 30
  struct SetResizable {
    // Like the other capability flags, this is stored in the window's attributes; the window
    // delegate answers the engine's capability questions from those current attributes, so a Views
    // window changes behaviour once the record is written.
    bool value = false;
  };
  // 31
  struct SetMaximizable {
    bool value = false;
  };
  // 32
  struct SetMinimizable {
    bool value = false;
  };
  // 33
  struct SetClosable {
    bool value = false;
  };
  // 34
  struct SetTitle {
    std::string value;
  };
  // 35
  struct Maximize {};
  // 36
  struct Unmaximize {};
  // 37
  struct Minimize {};
  // 38
  struct Unminimize {};
  // 39
  struct Show {};
  // 40
  struct Hide {};
  // 41
  struct SetDecorations {
    bool value = false;
  };
  // 42
  struct SetShadow {
    bool value = false;
  };
  // 43
  struct SetAlwaysOnBottom {
    bool value = false;
  };
  // 44
  struct SetAlwaysOnTop {
    bool value = false;
  };
  // 45
  struct SetVisibleOnAllWorkspaces {
    bool value = false;
  };
  // 46
  struct SetContentProtected {
    bool value = false;
  };
  // 47
  struct SetSize {
    wendra::Size value;
  };
  // 48
  struct SetMinSize {
    // None clears the limit; the stored value is what the delegate reads when the engine asks for
    // size limits. A browser window only gets the attribute.
    std::optional<wendra::Size> value;
  };
  // 49
  struct SetMaxSize {
    std::optional<wendra::Size> value;
  };
  // 50
  struct SetSizeConstraints {
    wendra::SizeConstraints value;
  };
  // 51
  struct SetPosition {
    wendra::Position value;
  };
  // 52
  struct SetFullscreen {
    bool value = false;
  };
  // 53
  struct SetFocus {};
  // 54
  struct SetFocusable {
    bool value = false;
  };
  // 55
  struct SetIcon {
    wendra::Icon value;
  };
  // 56
  struct SetSkipTaskbar {
    // Taskbar kinds are ignored; the flag is dropped with the request.
    bool value = false;
  };
  // 57
  struct SetCursorGrab {
    // The cursor kinds here through `SetIgnoreCursorEvents` are all ignored, with their payloads
    // released unread.
    bool value = false;
  };
  // 58
  struct SetCursorVisible {
    bool value = false;
  };
  // 59
  struct SetCursorIcon {
    wendra::CursorIcon value;
  };
  // 60
  struct SetCursorPosition {
    wendra::Position value;
  };
  // 61
  struct SetIgnoreCursorEvents {
    bool value = false;
  };
  // 62
  struct SetProgressBar {
    // Progress is ignored, as is the badge below.
    wendra::ProgressBarState value;
  };
  // 63
  struct SetBadgeCount {
    std::optional<std::int64_t> count;
    std::optional<std::string> text;
  };
  // 64
  struct ReservedText {
    // A reserved kind: accepted and ignored, its text released with the request.
    std::optional<std::string> value;
  };
  // 65
  struct SetOverlayIcon {
    std::optional<wendra::Icon> value;
  };
  // 66
  struct SetTitleBarStyle {
    // Title-bar style is ignored on this runtime.
    wendra::TitleBarStyle value;
  };
  // 67
  struct ReservedKind {};
  // 68
  struct SetTheme {
    std::optional<wendra::WindowTheme> value;
  };
  // 69
  struct SetBackgroundColor {
    std::optional<wendra::Color> value;
  };
  // 70
  struct StartDragging {};
  // 71
  struct StartResizeDragging {
    // Resize dragging is ignored; the direction is never read.
    wendra::ResizeDirection value;
  };

  using Kind = std::variant<
      Close, Destroy, AddNoticeListener, ScaleFactor, InnerPosition, OuterPosition, InnerSize,
      OuterSize, IsFullscreen, IsMinimized, IsMaximized, IsFocused, IsDecorated, IsResizable,
      IsMaximizable, IsMinimizable, IsClosable, IsVisible, Title, CurrentMonitor, PrimaryMonitor,
      MonitorFromPoint, AvailableMonitors, Theme, IsEnabled, IsAlwaysOnTop, NativeHandle, Center,
      RequestUserAttention, SetEnabled, SetResizable, SetMaximizable, SetMinimizable, SetClosable,
      SetTitle, Maximize, Unmaximize, Minimize, Unminimize, Show, Hide, SetDecorations, SetShadow,
      SetAlwaysOnBottom, SetAlwaysOnTop, SetVisibleOnAllWorkspaces, SetContentProtected, SetSize,
      SetMinSize, SetMaxSize, SetSizeConstraints, SetPosition, SetFullscreen, SetFocus,
      SetFocusable, SetIcon, SetSkipTaskbar, SetCursorGrab, SetCursorVisible, SetCursorIcon,
      SetCursorPosition, SetIgnoreCursorEvents, SetProgressBar, SetBadgeCount, ReservedText,
      SetOverlayIcon, SetTitleBarStyle, ReservedKind, SetTheme, SetBackgroundColor, StartDragging,
      StartResizeDragging>;
  // `answer_windowless_query`, `answer_window_query` and `apply_window_change` each take this by
  // reference and leave a kind they do not handle as it was, so one can be tried after another
  // without losing a reply channel.
  Kind kind;

  // The kind's number.
  std::size_t number() const { return kind.index(); }
};

// The variant's length, so it also covers a kind added without updating the numbered comments.
inline constexpr std::size_t kWindowRequestKinds = std::variant_size_v<WindowRequest::Kind>;
// 72 kinds numbered 0 to 71; the build fails if a kind is added or removed without this count
// changing too.
static_assert(kWindowRequestKinds == 72);

} // namespace runtime
