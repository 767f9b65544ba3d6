// Window queries through `apply_window_request` on the UI thread: every query kind for a Views
// window, a browser window and a window that is not there; the geometry at a display scale and
// without a display; the current monitor on displays of mixed scale.
#include "engine_fixture.h"
#include "window_fixture.h"
#include "window_request_steps.h"

#include "runtime/cef_impl/window_requests.h"
#include "runtime/lib/window_dispatcher.h"

#include "cef_sim/control.h"
#include "win32_sim/control.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::destroy_windows;
using testing_support::EngineTest;
using testing_support::open_browser_window;
using testing_support::open_views_window;
using testing_support::query;
using W = WindowRequest;
using wendra::MonitorRecord;

// ---- answers as text ----

std::string text(double value) {
  // `%g` drops trailing zeros: 1.25 prints as "1.25" and 2.0 as "2", which is why `kSecond` ends
  // in "scale 2".
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}
std::string text(bool value) {
  return value ? "true" : "false";
}
std::string text(const std::string& value) {
  return "\"" + value + "\"";
}
std::string text(const wendra::PhysicalPosition& p) {
  return std::to_string(p.x) + "," + std::to_string(p.y);
}
std::string text(const wendra::PhysicalSize& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}
std::string text(wendra::WindowTheme theme) {
  return theme == wendra::WindowTheme::Dark ? "dark" : "light";
}
// Of the name, only whether one is present shows, as a "named " prefix.
std::string text(const MonitorRecord& m) {
  return (m.name ? "named " : "") + text(m.size) + " at " + text(m.position) + " work " +
         text(m.work_area.size) + " at " + text(m.work_area.position) + " scale " +
         text(m.scale_factor);
}
std::string text(const std::optional<MonitorRecord>& m) {
  return m ? text(*m) : "none";
}
std::string text(const std::vector<MonitorRecord>& list) {
  std::string out = "[";
  for (const MonitorRecord& m : list) {
    // The "; " separator is added only once `out` holds more than the opening bracket.
    out += (out.size() > 1 ? "; " : "") + text(m);
  }
  return out + "]";
}
std::string text(const wendra::NativeHandleResult& result) {
  if (const auto* handle = std::get_if<wendra::NativeWindowHandle>(&result)) {
    // A handle that is present but null reads differently from the variant that holds no handle.
    return handle->hwnd == nullptr ? "null handle" : "handle";
  }
  return "handle unavailable";
}
template <class T> std::string text(const Reply<T>& reply) {
  if (!reply.ok()) {
    // A failure to send reads "not sent"; any other error reads as its own description.
    return reply.error() == wendra::RuntimeError::failed_to_send_message()
               ? "not sent"
               : reply.error().describe();
  }
  return text(reply.value());
}

template <class Kind>
std::string asked(const SharedRuntimeState& state, std::uint32_t id, Kind kind = {}) {
  // An empty result means no answer came back for the query; it reads "no answer".
  auto answer = query(state, id, std::move(kind));
  return answer ? text(*answer) : "no answer";
}

// Every query kind, in the kinds' order, as "Kind: answer".
std::vector<std::string> every_query(const SharedRuntimeState& state, std::uint32_t id) {
  return {
      "ScaleFactor: " + asked<W::ScaleFactor>(state, id),
      "InnerPosition: " + asked<W::InnerPosition>(state, id),
      "OuterPosition: " + asked<W::OuterPosition>(state, id),
      "InnerSize: " + asked<W::InnerSize>(state, id),
      "OuterSize: " + asked<W::OuterSize>(state, id),
      "IsFullscreen: " + asked<W::IsFullscreen>(state, id),
      "IsMinimized: " + asked<W::IsMinimized>(state, id),
      "IsMaximized: " + asked<W::IsMaximized>(state, id),
      "IsFocused: " + asked<W::IsFocused>(state, id),
      "IsDecorated: " + asked<W::IsDecorated>(state, id),
      "IsResizable: " + asked<W::IsResizable>(state, id),
      "IsMaximizable: " + asked<W::IsMaximizable>(state, id),
      "IsMinimizable: " + asked<W::IsMinimizable>(state, id),
      "IsClosable: " + asked<W::IsClosable>(state, id),
      "IsVisible: " + asked<W::IsVisible>(state, id),
      "Title: " + asked<W::Title>(state, id),
      "CurrentMonitor: " + asked<W::CurrentMonitor>(state, id),
      "PrimaryMonitor: " + asked<W::PrimaryMonitor>(state, id),
      "MonitorFromPoint: " + asked(state, id, W::MonitorFromPoint{2500.0, 10.0, {}}),
      "AvailableMonitors: " + asked<W::AvailableMonitors>(state, id),
      "Theme: " + asked<W::Theme>(state, id),
      "IsEnabled: " + asked<W::IsEnabled>(state, id),
      "IsAlwaysOnTop: " + asked<W::IsAlwaysOnTop>(state, id),
      "NativeHandle: " + asked<W::NativeHandle>(state, id),
  };
}

// Two displays side by side: the primary at scale 1.25, the second at 2 (DIP bounds).
void two_displays() {
  // Each display gives its bounds, its work area, its scale, and whether it is primary. In pixels,
  // the primary is 1920x1080 × 1.25 = 2400x1350, and the second starts at 1920 × 2 = 3840 with
  // size 2560x1440.
  cef_sim::set_displays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.25f, true},
                         {{1920, 0, 1280, 720}, {1920, 0, 1280, 680}, 2.0f, false}});
}

const char* const kPrimary = "2400x1350 at 0,0 work 2400x1300 at 0,0 scale 1.25";
const char* const kSecond = "2560x1440 at 3840,0 work 2560x1360 at 3840,0 scale 2";

class WindowQueries : public EngineTest {
protected:
  // Starts a runtime from `start_args` and gives the step only the shared state from the UI
  // handle.
  void run(std::function<void(const SharedRuntimeState&)> step) {
    EngineTest::run(init_cef_runtime(start_args()),
                    [&](const UiDispatchHandle& handle) { step(handle.state); });
  }
};

enum class Target { Views, Browser, Missing };

struct QueryCase {
  Target target;
  std::vector<std::string> answers;
};

class QueryKinds : public WindowQueries, public testing::WithParamInterface<QueryCase> {};

// The Views window is made non-resizable and dark, then titled, set always on top and shown, so
// its answers differ from the defaults. The frame insets are used for the inner size.
TEST_P(QueryKinds, AnswerOnceWithTheValueOrTheError) {
  const QueryCase& c = GetParam();
  two_displays();
  cef_sim::set_frame_insets(8, 31, 8, 8);
  run([&](const SharedRuntimeState& state) {
    wendra::WindowAttributes attributes;
    attributes.resizable = false;
    attributes.theme = wendra::WindowTheme::Dark;
    const std::uint32_t views = open_views_window(state, "views", attributes);
    const std::uint32_t browser = open_browser_window(state, "browser");
    testing_support::apply(state, views, W{W::SetTitle{"Sigmo 창"}});
    testing_support::apply(state, views, W{W::SetAlwaysOnTop{true}});
    testing_support::apply(state, views, W{W::Show{}});
    // Ids are drawn in order, so `browser + 100` lies past every id drawn in this run and names no
    // window.
    const std::uint32_t id = c.target == Target::Views     ? views
                             : c.target == Target::Browser ? browser
                                                           : browser + 100;
    EXPECT_THAT(every_query(state, id), ElementsAreArray(c.answers));
    destroy_windows(state, {views});
    testing_support::end_browser_window(state, browser);
  });
}

// `attributes` holds, in order, the five flag answers (decorated, resizable, maximizable,
// minimizable, closable) and then the theme answer at index 5. The monitor queries that do not
// depend on the window still answer from the displays.
std::vector<std::string> without_window(std::vector<std::string> attributes) {
  return {"ScaleFactor: not sent",
          "InnerPosition: not sent",
          "OuterPosition: not sent",
          "InnerSize: not sent",
          "OuterSize: not sent",
          "IsFullscreen: not sent",
          "IsMinimized: not sent",
          "IsMaximized: not sent",
          "IsFocused: not sent",
          attributes[0],
          attributes[1],
          attributes[2],
          attributes[3],
          attributes[4],
          "IsVisible: not sent",
          "Title: not sent",
          "CurrentMonitor: not sent",
          std::string("PrimaryMonitor: ") + kPrimary,
          std::string("MonitorFromPoint: ") + kPrimary,
          std::string("AvailableMonitors: [") + kPrimary + "; " + kSecond + "]",
          attributes[5],
          "IsEnabled: true",
          "IsAlwaysOnTop: not sent",
          "NativeHandle: handle unavailable"};
}

// Worked numbers for the Views case. Centred in the 1920x1040 work area, the 800x600 DIP window is
// at 560,220 DIP, which × 1.25 gives 700,275 and an outer size of 1000x750. With the insets taken
// in DIP, the inner size is (800−16)×1.25 = 980 by (600−39)×1.25 = 701.25, which gives 701.
INSTANTIATE_TEST_SUITE_P(
    Targets, QueryKinds,
    testing::Values(
        // 800x600 DIP centred in the primary's work area, at 1.25.
        QueryCase{Target::Views,
                  {"ScaleFactor: 1.25",
                   "InnerPosition: 700,275",
                   "OuterPosition: 700,275",
                   "InnerSize: 980x701",
                   "OuterSize: 1000x750",
                   "IsFullscreen: false",
                   "IsMinimized: false",
                   "IsMaximized: false",
                   "IsFocused: true",
                   "IsDecorated: true",
                   "IsResizable: false",
                   "IsMaximizable: true",
                   "IsMinimizable: true",
                   "IsClosable: true",
                   "IsVisible: true",
                   "Title: \"Sigmo 창\"",
                   std::string("CurrentMonitor: ") + kPrimary,
                   std::string("PrimaryMonitor: ") + kPrimary,
                   std::string("MonitorFromPoint: ") + kPrimary,
                   std::string("AvailableMonitors: [") + kPrimary + "; " + kSecond + "]",
                   "Theme: dark",
                   "IsEnabled: true",
                   "IsAlwaysOnTop: true",
                   "NativeHandle: handle"}},
        // The attribute queries answer for a browser window; an unset attribute is true.
        QueryCase{Target::Browser,
                  without_window({"IsDecorated: true", "IsResizable: true", "IsMaximizable: true",
                                  "IsMinimizable: true", "IsClosable: true", "Theme: light"})},
        QueryCase{Target::Missing,
                  without_window({"IsDecorated: not sent", "IsResizable: not sent",
                                  "IsMaximizable: not sent", "IsMinimizable: not sent",
                                  "IsClosable: not sent", "Theme: not sent"})}));

// The answer must be the handle of the first window the engine simulation created.
TEST_F(WindowQueries, TheNativeHandleIsTheEngineWindows) {
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open_views_window(state, "main");
    auto answer = query<W::NativeHandle>(state, id);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(std::holds_alternative<wendra::NativeWindowHandle>(*answer));
    EXPECT_EQ(std::get<wendra::NativeWindowHandle>(*answer).hwnd,
              static_cast<void*>(cef_sim::windows().front().handle));
    destroy_windows(state, {id});
  });
}

// 10 and −10 DIP at scale 1.25 are 12.5 and −12.5 pixels. Rounding half away from zero gives 13
// and −13.
TEST_F(WindowQueries, PositionsRoundHalvesAwayFromZero) {
  cef_sim::set_displays({{{-1920, -1080, 3840, 2160}, {-1920, -1080, 3840, 2120}, 1.25f, true}});
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open_views_window(state, "main");
    testing_support::apply(state, id, W{W::SetPosition{wendra::LogicalPosition{10, -10}}});
    EXPECT_EQ(asked<W::InnerPosition>(state, id), "13,-13");
    EXPECT_EQ(asked<W::OuterPosition>(state, id), "13,-13");
    destroy_windows(state, {id});
  });
}

TEST_F(WindowQueries, WithoutADisplayTheBoundsStayInDipAndTheScaleIsNotSent) {
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open_views_window(state, "main");
    // The displays are cleared after the window is open, so the window keeps its centred 560,220
    // DIP position and 800x600 size, which are answered unscaled.
    cef_sim::set_displays({});
    EXPECT_EQ(asked<W::ScaleFactor>(state, id), "not sent");
    EXPECT_EQ(asked<W::OuterSize>(state, id), "800x600");
    EXPECT_EQ(asked<W::InnerPosition>(state, id), "560,220");
    EXPECT_EQ(asked<W::CurrentMonitor>(state, id), "none");
    EXPECT_EQ(asked<W::PrimaryMonitor>(state, id), "none");
    EXPECT_EQ(asked<W::AvailableMonitors>(state, id), "[]");
    destroy_windows(state, {id});
  });
}

// The window's DIP bounds matched as DIP: a window mostly on the second display (x 1700 to
// 2500 DIP) would, read as pixels, lie on the primary, whose pixels reach 2400.
TEST_F(WindowQueries, CurrentMonitorMatchesTheBoundsInTheirOwnUnits) {
  two_displays();
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t left = open_views_window(state, "left");
    const std::uint32_t across = open_views_window(state, "across");
    const std::uint32_t right = open_views_window(state, "right");
    testing_support::apply(state, left, W{W::SetPosition{wendra::LogicalPosition{100, 100}}});
    testing_support::apply(state, across, W{W::SetPosition{wendra::LogicalPosition{1700, 50}}});
    testing_support::apply(state, right, W{W::SetPosition{wendra::LogicalPosition{2300, 50}}});
    // Cleared so that only the three current-monitor queries' matching calls are collected.
    cef_sim::clear_calls();
    EXPECT_EQ(asked<W::CurrentMonitor>(state, left), kPrimary);
    EXPECT_EQ(asked<W::CurrentMonitor>(state, across), kSecond);
    EXPECT_EQ(asked<W::CurrentMonitor>(state, right), kSecond);
    std::vector<std::string> matched;
    for (const cef_sim::Call& call : cef_sim::calls("cef_display_get_matching_bounds")) {
      matched.push_back(call.arguments);
    }
    // Each call shows the DIP bounds as given, and 0 for the flag that would mark them as pixels.
    EXPECT_THAT(matched, ElementsAre("100, 100, 800x600, pixels 0", "1700, 50, 800x600, pixels 0",
                                     "2300, 50, 800x600, pixels 0"));
    destroy_windows(state, {left, across, right});
  });
}

// ---- the dispatcher's getters ----

// One getter of the window dispatcher and the query kind it must send.
struct GetterWiring {
  // The name is used in failure messages and as the key when answers are compared across getters.
  const char* name;
  std::function<std::string(const WindowDispatcher&)> getter;
  std::function<std::string(const SharedRuntimeState&, std::uint32_t)> kind;
};

// Both sides are turned into text with the same `text` overloads, so a getter and its query kind
// compare as strings.
template <class Kind, class Getter> GetterWiring wiring(const char* name, Getter getter) {
  return {name, [getter](const WindowDispatcher& window) { return text(getter(window)); },
          [](const SharedRuntimeState& state, std::uint32_t id) { return asked<Kind>(state, id); }};
}

const std::vector<GetterWiring>& getter_wirings() {
  static const std::vector<GetterWiring> wirings = {
      wiring<W::ScaleFactor>("ask_scale_factor", &ask_scale_factor),
      wiring<W::InnerPosition>("ask_inner_position", &ask_inner_position),
      wiring<W::OuterPosition>("ask_outer_position", &ask_outer_position),
      wiring<W::InnerSize>("ask_inner_size", &ask_inner_size),
      wiring<W::OuterSize>("ask_outer_size", &ask_outer_size),
      wiring<W::IsFullscreen>("ask_is_fullscreen", &ask_is_fullscreen),
      wiring<W::IsMinimized>("ask_is_minimized", &ask_is_minimized),
      wiring<W::IsMaximized>("ask_is_maximized", &ask_is_maximized),
      wiring<W::IsFocused>("ask_is_focused", &ask_is_focused),
      wiring<W::IsDecorated>("ask_is_decorated", &ask_is_decorated),
      wiring<W::IsResizable>("ask_is_resizable", &ask_is_resizable),
      wiring<W::IsMaximizable>("ask_is_maximizable", &ask_is_maximizable),
      wiring<W::IsMinimizable>("ask_is_minimizable", &ask_is_minimizable),
      wiring<W::IsClosable>("ask_is_closable", &ask_is_closable),
      wiring<W::IsVisible>("ask_is_visible", &ask_is_visible),
      wiring<W::Title>("ask_title", &ask_title),
      wiring<W::CurrentMonitor>("ask_current_monitor", &ask_current_monitor),
      wiring<W::PrimaryMonitor>("ask_primary_monitor", &ask_primary_monitor),
      {"ask_monitor_from_point",
       [](const WindowDispatcher& window) {
         // Takes a point as well as the window, so it is wired by hand with the same point (2500,
         // 10) that `every_query` uses.
         return text(ask_monitor_from_point(window, 2500, 10));
       },
       [](const SharedRuntimeState& state, std::uint32_t id) {
         return asked(state, id, W::MonitorFromPoint{2500.0, 10.0, {}});
       }},
      wiring<W::AvailableMonitors>("ask_available_monitors", &ask_available_monitors),
      wiring<W::Theme>("ask_theme", &ask_theme),
      wiring<W::IsEnabled>("ask_is_enabled", &ask_is_enabled),
      wiring<W::IsAlwaysOnTop>("ask_is_always_on_top", &ask_is_always_on_top),
      wiring<W::NativeHandle>("ask_native_handle", &ask_native_handle),
  };
  return wirings;
}

// What an ask answered and what it asked the engine and Windows for, as
// "answer <- call; call; ...": the calls tell apart queries whose answers agree.
std::string answer_and_calls(const std::function<std::string()>& ask) {
  // Both call logs are cleared first, so the trace holds only this ask's calls. Engine calls are
  // kept only for windows, views and displays, without reference counting; every Windows call is
  // kept.
  cef_sim::clear_calls();
  win32_sim::clear_calls();
  std::string out = ask() + " <-";
  for (const cef_sim::Call& call : cef_sim::calls()) {
    const bool about_windows = call.name.starts_with("cef_window_t::") ||
                               call.name.starts_with("cef_view_t::") ||
                               call.name.starts_with("cef_display");
    if (about_windows && !call.name.ends_with("add_ref") && !call.name.ends_with("release")) {
      out += " " + call.name + (call.arguments.empty() ? "" : "(" + call.arguments + ")") + ";";
    }
  }
  for (const win32_sim::CallRecord& call : win32_sim::calls()) {
    out += " " + std::string(win32_sim::api_name(call.api)) + ";";
  }
  return out;
}

// Three windows whose attribute flags differ in a pattern of their own for each flag, so that
// every attribute query answers a sequence of its own across them.
std::vector<std::uint32_t> windows_telling_flags_apart(const SharedRuntimeState& state) {
  // Read down each column, the patterns differ: decorations F,T,T; resizable T,F,T; maximizable
  // T,T,F; minimizable F,F,T; closable F,T,F. The first window alone is dark and titled. The
  // second is shown and moved onto the second display, and the third is maximized.
  struct Flags {
    bool decorations, resizable, maximizable, minimizable, closable;
  };
  const Flags patterns[] = {{false, true, true, false, false},
                            {true, false, true, false, true},
                            {true, true, false, true, false}};
  std::vector<std::uint32_t> ids;
  for (const Flags& f : patterns) {
    wendra::WindowAttributes attributes;
    attributes.decorations = f.decorations;
    attributes.resizable = f.resizable;
    attributes.maximizable = f.maximizable;
    attributes.minimizable = f.minimizable;
    attributes.closable = f.closable;
    attributes.theme = ids.empty() ? wendra::WindowTheme::Dark : wendra::WindowTheme::Light;
    ids.push_back(open_views_window(state, "w" + std::to_string(ids.size()), attributes));
  }
  testing_support::apply(state, ids[0], W{W::SetTitle{"first"}});
  testing_support::apply(state, ids[1], W{W::Show{}});
  testing_support::apply(state, ids[1], W{W::SetPosition{wendra::LogicalPosition{2000, 100}}});
  testing_support::apply(state, ids[2], W{W::Maximize{}});
  return ids;
}

// Each getter of the dispatcher sends its own query kind and answers what that kind answers,
// called on the UI thread where the query runs inside the call.
TEST_F(WindowQueries, EachGetterSendsItsOwnQueryAndAnswersItsAnswer) {
  two_displays();
  cef_sim::set_frame_insets(8, 31, 8, 8);
  // Runs with the full handle, not the state alone, because a `WindowDispatcher` is built from it.
  EngineTest::run(init_cef_runtime(start_args()), [&](const UiDispatchHandle& handle) {
    const std::vector<std::uint32_t> ids = windows_telling_flags_apart(handle.state);
    std::map<std::string, std::vector<std::string>> by_kind;
    for (const GetterWiring& w : getter_wirings()) {
      for (std::uint32_t id : ids) {
        // The answer and the call trace are compared together, so a getter that sends the wrong
        // kind fails even when the two answers agree.
        const std::string sent = answer_and_calls([&] {
          return w.getter(WindowDispatcher{handle, id});
        });
        const std::string expected = answer_and_calls([&] { return w.kind(handle.state, id); });
        EXPECT_EQ(sent, expected) << w.name << " on window " << id;
        by_kind[w.name].push_back(expected);
      }
    }
    // The windows tell every pair of kinds apart, but the two positions, which the window
    // answers alike.
    for (const GetterWiring& a : getter_wirings()) {
      for (const GetterWiring& b : getter_wirings()) {
        const bool positions = std::string_view(a.name).ends_with("_position") &&
                               std::string_view(b.name).ends_with("_position");
        // The only pairs passed over are a getter with itself and the two position getters.
        if (std::string_view(a.name) != b.name && !positions) {
          EXPECT_NE(by_kind[a.name], by_kind[b.name]) << a.name << " and " << b.name;
        }
      }
    }
    destroy_windows(handle.state, {ids[0], ids[1], ids[2]});
  });
}

// Applies the query for an asker that stopped waiting: its receiving end is gone first.
template <class Kind>
void ask_for_nobody(const SharedRuntimeState& state, std::uint32_t id, Kind kind = {}) {
  using Answer = typename testing_support::SentValue<decltype(kind.reply)>::type;
  // The receiving end is destroyed in its own scope, before the query is applied, so the reply
  // goes to no one.
  auto channel = sigmo::make_reply_channel<Answer>();
  { auto gone = std::move(channel.second); }
  kind.reply = std::move(channel.first);
  testing_support::apply(state, id, W{std::move(kind)});
}

// The answers are built and dropped: the engine's title string and displays are given back,
// and the window answers every query as before.
TEST_F(WindowQueries, AnAskerThatIsGoneChangesNothing) {
  two_displays();
  run([&](const SharedRuntimeState& state) {
    const std::uint32_t id = open_views_window(state, "main");
    testing_support::apply(state, id, W{W::SetTitle{"Sigmo"}});
    const std::vector<std::string> before = every_query(state, id);
    // The mark's balance must net to zero, meaning every engine object handed out while answering
    // for no one was given back.
    const cef_sim::Mark mark = cef_sim::mark();
    ask_for_nobody<W::Title>(state, id);
    ask_for_nobody<W::CurrentMonitor>(state, id);
    ask_for_nobody<W::AvailableMonitors>(state, id);
    ask_for_nobody<W::IsClosable>(state, id);
    ask_for_nobody<W::NativeHandle>(state, id);
    EXPECT_TRUE(cef_sim::since(mark).zero()) << cef_sim::since(mark).describe();
    // Answers taken after the dropped asks must match those taken before, line for line.
    EXPECT_THAT(every_query(state, id), ElementsAreArray(before));
    destroy_windows(state, {id});
  });
}

} // namespace
} // namespace runtime
