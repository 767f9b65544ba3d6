// The call log, injected answers, bad input, and the small per-window stores.
#include "fixture.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>

#include <functional>
#include <thread>

namespace win32_test {
namespace {

using win32_sim::Api;

TEST_F(Win32Test, EveryCallIsLoggedWithItsArgumentsResultErrorAndThread) {
  HWND window = make_window({0, 0, 10, 10});
  // Clearing first makes SetLastError the first logged call, so three records are expected.
  win32_sim::clear_calls();
  SetLastError(0);
  // This flag bit lies outside the accepted set, so the call fails and logs
  // ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(SetWindowPos(window, nullptr, 1, 2, 3, 4, 0x0008));
  // Runs on another thread so that its record carries a different thread id.
  std::thread([window] { ShowWindow(window, SW_SHOW); }).join();

  const auto calls = win32_sim::calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].api, Api::SetLastError);
  const win32_sim::CallRecord& placement = calls[1];
  EXPECT_EQ(placement.api, Api::SetWindowPos);
  EXPECT_EQ(placement.window, window);
  // Arguments are logged as integers in call order, with the null insert_after logged as 0.
  EXPECT_EQ(placement.args, (std::vector<std::intptr_t>{reinterpret_cast<std::intptr_t>(window), 0,
                                                        1, 2, 3, 4, 0x0008}));
  EXPECT_EQ(placement.result, FALSE);
  EXPECT_EQ(placement.last_error, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(placement.thread, std::this_thread::get_id());
  EXPECT_EQ(calls[2].api, Api::ShowWindow);
  EXPECT_NE(calls[2].thread, std::this_thread::get_id());
  EXPECT_EQ(win32_sim::api_name(calls[2].api), "ShowWindow");
  // Sequence numbers come from the process's one counter: increasing, shared with others.
  EXPECT_LT(calls[0].sequence, calls[1].sequence);
  EXPECT_LT(calls[1].sequence, calls[2].sequence);
  const std::uint64_t drawn = win32_sim::next_call_sequence();
  // A sequence number drawn directly comes after every call logged so far, and the next logged
  // call, here GetLastError, comes after it.
  EXPECT_GT(drawn, calls[2].sequence);
  GetLastError();
  EXPECT_GT(win32_sim::calls().back().sequence, drawn);
}

TEST_F(Win32Test, InjectedFailuresAnswerTheFailureValueThenStop) {
  HWND window = make_window({0, 0, 10, 10});
  // Fails the next two ShowWindow calls with error 1234. set_visible first makes the third, real
  // call answer TRUE.
  win32_sim::fail_next(Api::ShowWindow, 1234, 2);
  win32_sim::set_visible(window, true);
  for (int i = 0; i < 2; ++i) {
    SetLastError(0);
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    EXPECT_EQ(GetLastError(), 1234u);
  }
  EXPECT_TRUE(ShowWindow(window, SW_SHOW)) << "it was visible";

  const DWORD dark = 1;
  // The injected code itself is the answer, and the attribute is not stored.
  win32_sim::fail_next(Api::DwmSetWindowAttribute, static_cast<std::uint32_t>(E_FAIL));
  SetLastError(0);
  EXPECT_EQ(DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, 4), E_FAIL);
  EXPECT_EQ(GetLastError(), 0u) << "an HRESULT function reports through its answer";
  EXPECT_TRUE(win32_sim::window(window)->dwm_attributes.empty());

  win32_sim::fail_next(Api::SHGetKnownFolderPath, static_cast<std::uint32_t>(E_OUTOFMEMORY));
  // A non-null sentinel shows that the failure clears the out pointer.
  PWSTR path = reinterpret_cast<PWSTR>(0x1);
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path), E_OUTOFMEMORY);
  EXPECT_EQ(path, nullptr);

  win32_sim::fail_next(Api::LoadLibraryW, ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryW(u"user32.dll"), nullptr);
  EXPECT_EQ(win32_sim::load_count("user32.dll"), 0u) << "an injected failure does no work";
}

TEST_F(Win32Test, InjectedRawAnswersStandInForTheModel) {
  HWND window = make_window({0, 0, 10, 10});
  const std::intptr_t all_bits = -1;
  // Raw answers replace the model's: all bits for the monitor, a null DC, and a zero DPI for two
  // calls.
  win32_sim::answer_next(Api::MonitorFromWindow, all_bits);
  win32_sim::answer_next(Api::GetDC, 0);
  win32_sim::answer_next(Api::GetDpiForWindow, 0, 2);

  EXPECT_EQ(reinterpret_cast<std::intptr_t>(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)),
            all_bits);
  EXPECT_EQ(GetDC(window), nullptr);
  // The injected null DC is not counted as outstanding.
  EXPECT_EQ(win32_sim::outstanding_dcs(), 0u);
  EXPECT_EQ(GetDpiForWindow(window), 0u);
  EXPECT_EQ(GetDpiForWindow(window), 0u);

  // With the injections spent, the model answers again: the first monitor and a DPI of 96.
  EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), win32_sim::monitors()[0].handle);
  EXPECT_EQ(GetDpiForWindow(window), 96u);
}

// Every function that takes a window refuses a gone one and changes nothing.
TEST_F(Win32Test, AGoneWindowFailsEveryWindowFunction) {
  // destroyed_window supplies a handle whose window is gone; live serves the cases where only the
  // second handle is gone.
  HWND gone = destroyed_window();
  HWND live = make_window({0, 0, 10, 10});
  RECT rect{};
  POINT point{};
  const DWORD dark = 1;
  struct Case {
    const char* name;
    std::function<std::intptr_t()> call;
  };
  // Each case is converted to an integer so that every function can be checked for a zero answer.
  const Case cases[] = {
      {"SetWindowPos", [&] { return SetWindowPos(gone, nullptr, 0, 0, 1, 1, 0); }},
      {"SetParent", [&] { return reinterpret_cast<std::intptr_t>(SetParent(gone, nullptr)); }},
      {"SetParent to", [&] { return reinterpret_cast<std::intptr_t>(SetParent(live, gone)); }},
      {"GetParent", [&] { return reinterpret_cast<std::intptr_t>(GetParent(gone)); }},
      {"DestroyWindow", [&] { return DestroyWindow(gone); }},
      {"ShowWindow", [&] { return ShowWindow(gone, SW_SHOW); }},
      {"GetClientRect", [&] { return GetClientRect(gone, &rect); }},
      {"GetWindowRect", [&] { return GetWindowRect(gone, &rect); }},
      {"MapWindowPoints", [&] { return MapWindowPoints(gone, nullptr, &point, 1); }},
      {"MapWindowPoints to", [&] { return MapWindowPoints(nullptr, gone, &point, 1); }},
      {"SetWindowLongPtrW", [&] { return SetWindowLongPtrW(gone, GWL_STYLE, 0); }},
      {"GetWindowLongPtrW", [&] { return GetWindowLongPtrW(gone, GWL_STYLE); }},
      {"DefWindowProcW", [&] { return DefWindowProcW(gone, WM_NCLBUTTONDOWN, HTCAPTION, 0); }},
      {"GetPropW", [&] { return reinterpret_cast<std::intptr_t>(GetPropW(gone, u"p")); }},
      {"SetPropW", [&] { return SetPropW(gone, u"p", nullptr); }},
      {"PostMessageW", [&] { return PostMessageW(gone, 1, 0, 0); }},
      {"SetWindowDisplayAffinity", [&] { return SetWindowDisplayAffinity(gone, WDA_NONE); }},
      {"GetDpiForWindow", [&] { return GetDpiForWindow(gone); }},
      {"MonitorFromWindow",
       [&] { return reinterpret_cast<std::intptr_t>(MonitorFromWindow(gone, 2)); }},
      {"GetDC", [&] { return reinterpret_cast<std::intptr_t>(GetDC(gone)); }},
  };
  for (const Case& c : cases) {
    // Clearing the error first shows that each call set ERROR_INVALID_WINDOW_HANDLE itself.
    SetLastError(0);
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << c.name;
  }
  // DWM functions answer through an HRESULT, so a gone or null window gives E_HANDLE instead.
  EXPECT_EQ(DwmSetWindowAttribute(gone, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, 4), E_HANDLE);
  EXPECT_EQ(DwmSetWindowAttribute(nullptr, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, 4), E_HANDLE);
  // Nothing is left behind by the failed calls: no caption drag is recorded, no DC is outstanding,
  // and pump_messages answers 0.
  EXPECT_TRUE(win32_sim::caption_drags().empty());
  EXPECT_EQ(win32_sim::outstanding_dcs(), 0u);
  EXPECT_EQ(win32_sim::pump_messages(), 0u);
}

// A value outside the subset is refused, changes nothing, and is visible in the log.
TEST_F(Win32Test, ValuesOutsideTheSubsetAreRefusedAndLogged) {
  // A visible 100 by 100 window gives the final check known values to compare against.
  HWND window = make_window({0, 0, 100, 100}, WS_VISIBLE);
  const DWORD dark = 1;
  const std::uint64_t wide = 1;
  struct Case {
    const char* name;
    std::function<std::intptr_t()> call;
    DWORD error; // for the BOOL and long functions
  };
  // Each value here lies outside what its function accepts, for instance a ShowWindow command
  // other than SW_SHOW and SW_HIDE.
  const Case cases[] = {
      {"SetWindowPos flag", [&] { return SetWindowPos(window, nullptr, 5, 5, 5, 5, 0x0008); },
       ERROR_INVALID_PARAMETER},
      {"ShowWindow command", [&] { return ShowWindow(window, 3); }, ERROR_INVALID_PARAMETER},
      {"SetWindowLongPtrW index", [&] { return SetWindowLongPtrW(window, -20, 1); },
       ERROR_INVALID_INDEX},
      {"GetWindowLongPtrW index", [&] { return GetWindowLongPtrW(window, -21); },
       ERROR_INVALID_INDEX},
      {"SetWindowDisplayAffinity", [&] { return SetWindowDisplayAffinity(window, 1); },
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // Refused DWM calls: an attribute outside the subset, a size of 8 rather than 4, and a null
  // value pointer.
  const HRESULT refused[] = {
      DwmSetWindowAttribute(window, 19, &dark, 4),
      DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &wide, 8),
      DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, nullptr, 4),
  };
  for (HRESULT result : refused) {
    EXPECT_EQ(result, E_INVALIDARG);
  }

  // The window keeps its rectangle, style, affinity and empty attributes after every refusal.
  const auto after = win32_sim::window(window);
  EXPECT_EQ(after->rect, (RECT{0, 0, 100, 100}));
  EXPECT_EQ(after->style, WS_VISIBLE);
  EXPECT_EQ(after->display_affinity, WDA_NONE);
  EXPECT_TRUE(after->dwm_attributes.empty());

  const auto calls = win32_sim::calls();
  // The log keeps refused calls too, and the stray flag is the last logged argument.
  const bool logged_stray_flag = std::any_of(calls.begin(), calls.end(), [](const auto& call) {
    return call.api == Api::SetWindowPos && call.args.back() == 0x0008;
  });
  EXPECT_TRUE(logged_stray_flag);
}

TEST_F(Win32Test, WindowStoresKeepTheLastValues) {
  HWND window = make_window({0, 0, 10, 10});
  HWND other = make_window({0, 0, 10, 10});
  auto* value = reinterpret_cast<HANDLE>(std::intptr_t{0x5150});

  // Property names match whatever their letter case but not with extra characters, and each window
  // has its own set.
  ASSERT_TRUE(SetPropW(window, u"WENDRA_CEF_ORIGINAL_WND_PROC", value));
  EXPECT_EQ(GetPropW(window, u"wendra_cef_original_wnd_proc"), value);
  EXPECT_EQ(GetPropW(window, u"WENDRA_CEF_ORIGINAL_WND_PROC_"), nullptr);
  EXPECT_EQ(GetPropW(other, u"WENDRA_CEF_ORIGINAL_WND_PROC"), nullptr);

  // ShowWindow answers the earlier visibility, not success.
  EXPECT_FALSE(ShowWindow(window, SW_SHOW)) << "hidden before";
  EXPECT_TRUE(ShowWindow(window, SW_HIDE)) << "visible before";
  // SW_HIDE clears WS_VISIBLE in the stored style.
  EXPECT_EQ(win32_sim::window(window)->style & WS_VISIBLE, 0u);

  ASSERT_TRUE(SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE));
  const DWORD dark = 1;
  ASSERT_EQ(DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark), S_OK);
  const auto stored = win32_sim::window(window);
  EXPECT_EQ(stored->display_affinity, WDA_EXCLUDEFROMCAPTURE);
  // The DWM attribute is stored under its id with the value written.
  EXPECT_EQ(stored->dwm_attributes.at(DWMWA_USE_IMMERSIVE_DARK_MODE), 1u);

  // Answers the previous style, 0 here; the bit above 32 is dropped when the new style is stored.
  EXPECT_EQ(SetWindowLongPtrW(window, GWL_STYLE, LONG_PTR{0x1'8000'0000}), 0);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), LONG_PTR{0x8000'0000}) << "32-bit style";
}

TEST_F(Win32Test, CallWindowProcForwardsOrAnswersZero) {
  HWND window = make_window({0, 0, 10, 10});
  WNDPROC doubling = [](HWND, UINT message, WPARAM, LPARAM lparam) -> LRESULT {
    return message + 2 * lparam;
  };
  // doubling returns 1 + 2 * 20 = 41.
  EXPECT_EQ(CallWindowProcW(doubling, window, 1, 0, 20), 41);
  // A null procedure answers 0 and is still logged.
  EXPECT_EQ(CallWindowProcW(nullptr, window, 1, 0, 20), 0);
  EXPECT_EQ(win32_sim::calls().back().api, Api::CallWindowProcW);
}

} // namespace
} // namespace win32_test
