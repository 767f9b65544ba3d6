/*
 * Tests of simulated module loading. LoadLibraryW matches a fixed set of module names without
 * regard to case, adds .dll when it is absent, and counts each load. GetModuleHandleW finds the
 * executable or an already loaded module without counting a load. GetProcAddress matches exact
 * names only within their own module, and it returns the layer's own functions, which can be
 * called directly. Whole modules and single procedures can be switched off and back on.
 */
#include "fixture.h"

#include <shellscalingapi.h>

namespace win32_test {
namespace {

// Function pointers pass through void (*)(), the one type gcc lets every function type convert
// to and from without -Wcast-function-type; callers of GetProcAddress do the same.
template <class Function> FARPROC address_of(Function* function) {
  // Both casts go through void (*)(), so a typed function pointer and a FARPROC compare as the
  // same address.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}
template <class Function> Function* as_function(FARPROC address) {
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(address));
}

TEST_F(Win32Test, LoadLibraryMatchesNamesWithoutCaseAndAddsTheExtension) {
  // Each case pairs a requested name with the module whose load count must rise by one.
  struct Case {
    const char16_t* name;
    const char* module; // null: not found
  };
  const Case cases[] = {
      {u"user32.dll", "user32.dll"},
      {u"USER32.DLL", "user32.dll"},
      {u"User32", "user32.dll"},
      {u"shcore", "shcore.dll"},
      {u"Kernel32.Dll", "kernel32.dll"},
      {u"user32.dl", nullptr},
      {u"gdi32.dll", nullptr},
      {u"", nullptr},
      {nullptr, nullptr},
      {u"us\u00e9r32.dll", nullptr},
  };
  for (const Case& c : cases) {
    // Read before the load, so each passing case shows exactly one more load; failing cases have
    // no module to count.
    const unsigned before = c.module ? win32_sim::load_count(c.module) : 0;
    SetLastError(0);
    HMODULE module = LoadLibraryW(c.name);
    if (c.module == nullptr) {
      EXPECT_EQ(module, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    } else {
      EXPECT_NE(module, nullptr);
      EXPECT_EQ(win32_sim::load_count(c.module), before + 1);
    }
  }
  // Different spellings of one module give the same handle, and different modules give different
  // handles.
  EXPECT_EQ(LoadLibraryW(u"user32"), LoadLibraryW(u"USER32.dll"));
  EXPECT_NE(LoadLibraryW(u"user32"), LoadLibraryW(u"shcore"));
}

TEST_F(Win32Test, GetModuleHandleKnowsTheExecutableAndLoadedModules) {
  HMODULE executable = GetModuleHandleW(nullptr);
  EXPECT_NE(executable, nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), executable);

  SetLastError(0);
  // Must run before the LoadLibraryW below, because GetModuleHandleW fails for a module that is
  // not loaded yet.
  EXPECT_EQ(GetModuleHandleW(u"shcore.dll"), nullptr) << "not loaded yet";
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE shcore = LoadLibraryW(u"shcore.dll");
  EXPECT_EQ(GetModuleHandleW(u"SHCORE"), shcore);
  EXPECT_EQ(win32_sim::load_count("shcore.dll"), 1u) << "GetModuleHandleW adds no load";
}

TEST_F(Win32Test, GetProcAddressFindsExactNamesInTheirModule) {
  HMODULE user32 = LoadLibraryW(u"user32.dll");
  HMODULE shcore = LoadLibraryW(u"shcore.dll");
  HMODULE kernel32 = LoadLibraryW(u"kernel32.dll");
  EXPECT_EQ(GetProcAddress(user32, "GetDpiForWindow"), address_of(&GetDpiForWindow));
  EXPECT_EQ(GetProcAddress(shcore, "GetDpiForMonitor"), address_of(&GetDpiForMonitor));
  EXPECT_EQ(GetProcAddress(kernel32, "GetTempPath2W"), address_of(&GetTempPath2W));

  struct Case {
    HMODULE module;
    const char* name;
    DWORD error;
  };
  // Names must match exactly, including case and trailing spaces, and only in their own module. A
  // handle that is not a loaded module, null included, fails with ERROR_INVALID_HANDLE instead.
  const Case failures[] = {
      {user32, "getdpiforwindow", ERROR_PROC_NOT_FOUND},
      {user32, "GetDpiForWindow ", ERROR_PROC_NOT_FOUND},
      {shcore, "GetDpiForWindow", ERROR_PROC_NOT_FOUND},
      {GetModuleHandleW(nullptr), "GetDpiForWindow", ERROR_PROC_NOT_FOUND},
      {user32, nullptr, ERROR_PROC_NOT_FOUND},
      {reinterpret_cast<HMODULE>(0x1234), "GetDpiForWindow", ERROR_INVALID_HANDLE},
      {nullptr, "GetDpiForWindow", ERROR_INVALID_HANDLE},
  };
  for (const Case& c : failures) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr) << (c.name ? c.name : "(null)");
    EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "(null)");
  }
}

TEST_F(Win32Test, SwitchedOffModulesAndProceduresAreMissing) {
  win32_sim::set_module_available("shcore.dll", false);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"shcore.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A refused load is not counted.
  EXPECT_EQ(win32_sim::load_count("shcore.dll"), 0u);

  win32_sim::set_procedure_available("user32.dll", "GetDpiForWindow", false);
  HMODULE user32 = LoadLibraryW(u"user32.dll");
  ASSERT_NE(user32, nullptr);
  EXPECT_EQ(GetProcAddress(user32, "GetDpiForWindow"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // Switching the procedure back on lets the same handle find it again, without a new load.
  win32_sim::set_procedure_available("user32.dll", "GetDpiForWindow", true);
  EXPECT_NE(GetProcAddress(user32, "GetDpiForWindow"), nullptr);
}

TEST_F(Win32Test, ALateBoundProcedureIsTheLayersOwn) {
  HWND window = make_window({0, 0, 10, 10});
  win32_sim::set_window_dpi(window, 144);
  const FARPROC address = GetProcAddress(LoadLibraryW(u"user32.dll"), "GetDpiForWindow");
  ASSERT_NE(address, nullptr);
  // Calling through the looked-up address reaches the layer's GetDpiForWindow, which answers the
  // 144 set just above.
  const auto get_dpi = as_function<UINT(HWND)>(address);
  EXPECT_EQ(get_dpi(window), 144u);
}

} // namespace
} // namespace win32_test
