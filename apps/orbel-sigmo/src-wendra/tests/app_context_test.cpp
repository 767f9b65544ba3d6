// The compiled-in configuration: its items, its equality across builds, and the embedded front
// end against the folder it came from.
#include "app_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orbel_sigmo {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so its bytes come back unchanged and compare exactly with the
// embedded asset; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The table must hold 88 entries under 88 distinct keys, so no key is granted twice, and every
// entry is a "plugin:" key limited to window "main" with local_only set.
TEST(AppContext, EightyEightPermissionsForWindowMainsOwnPages) {
  wendra::PermissionTable table = command_permissions();
  ASSERT_EQ(table.size(), 88u);
  std::set<std::string> keys;
  for (const auto& entry : table.entries()) {
    keys.insert(entry.key);
    EXPECT_TRUE(entry.key.starts_with("plugin:")) << entry.key;
    EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"}) << entry.key;
    EXPECT_TRUE(entry.local_only) << entry.key;
  }
  EXPECT_EQ(keys.size(), 88u);
  // One key from each of several groups is allowed for window "main".
  for (const char* key : {"plugin:app|bundle_type", "plugin:menu|set_as_windows_menu_for_nsapp",
                          "plugin:resources|close", "plugin:tray|set_visible",
                          "plugin:webview|internal_toggle_devtools", "plugin:window|title"})
    EXPECT_TRUE(table.allows(key, "main", true)) << key;
  // Refused: a granted key asked for by another window, a window command left out of the list, and
  // "gui_session", which is no "plugin:" key.
  EXPECT_FALSE(table.allows("plugin:window|title", "other", true));
  EXPECT_FALSE(table.allows("plugin:window|close", "main", true));
  EXPECT_FALSE(table.allows("gui_session", "main", true));
}

// The granted keys as the list of the application's configuration gives them: one line per
// group, "group: command, command, ...". Compared whole, so a key misspelt on either side, one
// missing or one too many, fails.
const char* const kGrantedCommands[] = {
    "app: bundle_type, identifier, name, register_listener, remove_listener, wendra_version, "
    "version",
    "event: emit, emit_to, listen, unlisten",
    "image: from_bytes, from_path, new, rgba, size",
    "menu: append, create_default, get, insert, is_checked, is_enabled, items, new, popup, "
    "prepend, remove, remove_at, set_accelerator, set_as_app_menu, set_as_help_menu_for_nsapp, "
    "set_as_window_menu, set_as_windows_menu_for_nsapp, set_checked, set_enabled, set_icon, "
    "set_text, text",
    "path: basename, dirname, extname, is_absolute, join, normalize, resolve, resolve_directory",
    "resources: close",
    "tray: get_by_id, new, remove_by_id, set_icon, set_icon_as_template, set_menu, "
    "set_show_menu_on_left_click, set_temp_dir_path, set_title, set_tooltip, set_visible",
    "webview: get_all_webviews, internal_toggle_devtools, webview_position, webview_size",
    "window: available_monitors, current_monitor, cursor_position, get_all_windows, "
    "inner_position, inner_size, internal_toggle_maximize, is_always_on_top, is_closable, "
    "is_decorated, is_enabled, is_focused, is_fullscreen, is_maximizable, is_maximized, "
    "is_minimizable, is_minimized, is_resizable, is_visible, monitor_from_point, outer_position, "
    "outer_size, primary_monitor, scale_factor, theme, title",
};

// "plugin:group|command" for every command of every line.
std::vector<std::string> granted_keys() {
  std::vector<std::string> keys;
  for (std::string_view line : kGrantedCommands) {
    // Worked example: "resources: close" gives colon 9, prefix "plugin:resources|" and commands
    // "close"; find(", ") is npos, so substr(0, npos) takes the whole word and the key is
    // "plugin:resources|close".
    const std::size_t colon = line.find(": ");
    const std::string prefix = "plugin:" + std::string(line.substr(0, colon)) + "|";
    std::string_view commands = line.substr(colon + 2);
    while (!commands.empty()) {
      const std::size_t comma = commands.find(", ");
      keys.push_back(prefix + std::string(commands.substr(0, comma)));
      // The npos test is needed: npos + 2 wraps around to 1, so without it the loop would go on
      // with the last command minus its first letter.
      commands = comma == std::string_view::npos ? std::string_view() : commands.substr(comma + 2);
    }
  }
  return keys;
}

// Both differences are taken so that a key missing from the table and a key the list lacks each
// show up by name; std::set supplies the sorted ranges that std::set_difference requires.
TEST(AppContext, TheGrantedKeysAreExactlyTheConfiguredList) {
  const std::vector<std::string> listed = granted_keys();
  // A list that splits into any other count, for example through a lost ", ", fails here before
  // the sets are compared.
  ASSERT_EQ(listed.size(), 88u);
  const std::set<std::string> expected(listed.begin(), listed.end());
  std::set<std::string> granted;
  const wendra::PermissionTable table = command_permissions();
  for (const auto& entry : table.entries()) {
    granted.insert(entry.key);
  }
  std::vector<std::string> missing;
  std::vector<std::string> extra;
  std::set_difference(expected.begin(), expected.end(), granted.begin(), granted.end(),
                      std::back_inserter(missing));
  std::set_difference(granted.begin(), granted.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  EXPECT_THAT(missing, ::testing::IsEmpty());
  EXPECT_THAT(extra, ::testing::IsEmpty());
  // The sets would hide a key granted twice, so the table's own size is checked as well.
  EXPECT_EQ(table.size(), 88u) << "each key once";
}

// Building twice must give equal contexts, and a width changed from 1100 to 1101 must make them
// differ, so the equality really compares window fields.
TEST(AppContext, TwoBuildsAreEqual) {
  wendra::Context first = build_app_context();
  wendra::Context second = build_app_context();
  EXPECT_EQ(first, second);
  second.windows[0].width = 1101;
  EXPECT_NE(first, second);
}

TEST(AppContext, SettingsPackageAndWindowMain) {
  wendra::Context context = build_app_context();
  EXPECT_EQ(context.app.product_name, "Orbel Sigmo");
  EXPECT_EQ(context.app.version, "0.1.1");
  EXPECT_EQ(context.app.version_parsed, (wendra::SemVer{0, 1, 1, {}, {}}));
  // Only the identifier's length is checked, not its text.
  EXPECT_EQ(context.app.identifier.size(), 12u);
  EXPECT_EQ(context.app.frontend_dir, "../ui");
  // None of the dev URL, the content security policy or the plugin settings is set.
  EXPECT_FALSE(context.app.dev_url || context.app.csp || context.app.plugin_settings);
  EXPECT_TRUE(context.app.page_script_included);
  EXPECT_EQ(context.package.description,
            "Orbel Sigmo desktop \xe2\x80\x94 local PNG to verified SVG");
  EXPECT_EQ(context.package.short_name, "orbel-sigmo");
  EXPECT_TRUE(context.package.authors.empty());
  EXPECT_NE(context.page_script.find("__WENDRA__"), std::string_view::npos);

  // Since the whole window must equal this value, any key other than title, width and height that
  // differs from the framework's default fails; with the two checks that follow, the default label
  // must be "main" and the default url "index.html".
  wendra::WindowConfig expected; // the framework's defaults for every other key
  expected.title = "Orbel Sigmo";
  expected.width = 1100;
  expected.height = 740;
  ASSERT_EQ(context.windows.size(), 1u);
  EXPECT_EQ(context.windows[0], expected);
  EXPECT_EQ(context.windows[0].label, "main");
  EXPECT_EQ(context.windows[0].url, "index.html");
}

TEST(AppContext, DefaultIconIsSixteenSquareRgba) {
  wendra::Icon icon = default_window_icon();
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  auto pixels = icon.pixels();
  // 16 × 16 pixels × 4 bytes (RGBA) = 1024.
  ASSERT_EQ(pixels.size(), 1024u);
  // Pixel (x, y) starts at byte (y * 16 + x) * 4; for example, pixel(8, 1) covers bytes 96 to 99,
  // in the order R, G, B, A.
  auto pixel = [&](int x, int y) {
    return std::vector<int>(&pixels[(y * 16 + x) * 4], &pixels[(y * 16 + x) * 4] + 4);
  };
  EXPECT_EQ(pixel(0, 0)[3], 0);                                 // a rounded corner
  EXPECT_EQ(pixel(8, 1), (std::vector<int>{213, 95, 57, 255})); // the square
  EXPECT_EQ(pixel(12, 8)[3], 255);                              // the emblem, light
  EXPECT_GT(pixel(12, 8)[0], 240);
}

// The front end's files as the application embeds them: its tests and build file left out.
std::vector<std::string> front_end_files() {
  // Keys are "/" plus the generic path relative to SIGMO_UI_DIR; only the top-level CMakeLists.txt
  // and files under the top-level "tests/" are left out.
  fs::path ui = SIGMO_UI_DIR;
  std::vector<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(ui)) {
    auto relative = entry.path().lexically_relative(ui).generic_string();
    if (entry.is_regular_file() && !relative.starts_with("tests/") && relative != "CMakeLists.txt")
      keys.push_back("/" + relative);
  }
  // Sorted, because the comparison in EveryFrontEndFileRoundTrips expects the store's keys in this
  // order.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The embedded keys must equal the folder's file list exactly and in order, four known files must
// be among them, and each asset's bytes must equal its file.
TEST(AppContext, EveryFrontEndFileRoundTrips) {
  wendra::AssetStore assets = build_app_context().assets;
  auto keys = assets.keys();
  std::vector<std::string> expected = front_end_files();
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), expected);
  for (const char* key :
       {"/index.html", "/src/main.js", "/src/local-http-backend.mjs", "/src/app.css"})
    EXPECT_NE(std::find(expected.begin(), expected.end(), key), expected.end()) << key;
  for (const auto& key : expected) {
    auto bytes = assets.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
              read_file(fs::path(SIGMO_UI_DIR) / key.substr(1)))
        << key;
  }
  // Lookups are exact: a different case, a trailing space or an extra letter finds nothing.
  EXPECT_FALSE(assets.get("/Index.html"));
  EXPECT_FALSE(assets.get("/index.html "));
  EXPECT_FALSE(assets.get("/src/main.jss"));
}

// The expected hash is the base64 of the file's SHA-256 digest, computed by the openssl tool
// through the shell and wrapped as "'sha256-…'"; only script files carry a hash, so the HTML and
// CSS files get none.
TEST(AppContext, ScriptHashesMatchOpenssl) {
  wendra::AssetStore assets = build_app_context().assets;
  for (const char* key : {"/src/main.js", "/src/local-http-backend.mjs"}) {
    std::string command =
        std::string("openssl dgst -sha256 -binary '") + SIGMO_UI_DIR + key + "' | openssl base64";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // A SHA-256 digest in base64 is 44 characters, which fits in one fgets of 127.
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    std::string base64 = line;
    // Strips the line end that the base64 tool adds, including any carriage return.
    base64.erase(base64.find_last_not_of("\r\n") + 1);
    EXPECT_EQ(assets.csp_hash(key), "'sha256-" + base64 + "'") << key;
  }
  EXPECT_FALSE(assets.csp_hash("/index.html"));
  EXPECT_FALSE(assets.csp_hash("/src/app.css"));
}

} // namespace
} // namespace orbel_sigmo
