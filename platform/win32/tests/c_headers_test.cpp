// Calls made from C reach the same model as calls made from C++.
#include "c_headers_probe.h"
#include "fixture.h"

#include <shlobj.h>

#include <cstring>

namespace win32_test {
namespace {

TEST_F(Win32Test, CCallersShareTheModel) {
  // The folder set here is read back through the C probe; only its first unit, '/', is compared.
  win32_sim::set_known_folder(FOLDERID_Profile, "/profile-from-c");
  WCHAR first = 0;
  EXPECT_EQ(c_probe_profile_folder(&first), S_OK);
  EXPECT_EQ(first, u'/');
  // Zero outstanding task memory shows that the C caller's CoTaskMemFree released the returned
  // path.
  EXPECT_EQ(win32_sim::outstanding_task_mem(), 0u);

  HWND window = make_window({0, 0, 10, 10});
  // answer_message returns message + wparam + lparam, so the expected sum shows the C call reached
  // it.
  EXPECT_EQ(c_probe_call_procedure(window), LRESULT{WM_NCLBUTTONDOWN + HTCAPTION + 1000});

  win32_sim::set_window_dpi(window, 168);
  // The DPI travels through LoadLibraryW and GetProcAddress made in C, so 168 shows the looked-up
  // address reaches this window's DPI.
  EXPECT_EQ(c_probe_dpi(window), 168);
}

TEST(Win32KnownFolderIds, HoldTheirPublishedValues) {
  const GUID local_app_data = {
      0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
  const GUID profile = {
      0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
  // memcmp compares the exported identifiers byte for byte against the literal layouts.
  EXPECT_EQ(std::memcmp(&FOLDERID_LocalAppData, &local_app_data, sizeof(GUID)), 0);
  EXPECT_EQ(std::memcmp(&FOLDERID_Profile, &profile, sizeof(GUID)), 0);
}

} // namespace
} // namespace win32_test
