// The framework commands that pages of window "main" may call: each granted to the label
// "main", for the application's own pages only, with no scope; nothing is denied.
#include "app_context.h"

#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace orbel_sigmo {
namespace {

// A framework plugin together with the commands of it that are granted.
struct Group {
  std::string_view name;
  // These lists are initialised inside the static array, so their backing arrays last as long as
  // it does and can be iterated at any time.
  std::initializer_list<std::string_view> commands;
};

// Nine groups whose lists add up to 88 commands: 7, 4, 5, 22, 8, 1, 11, 4 and 26. That total is
// the figure app_context.h states, so adding or removing a command here means updating that
// comment too.
const std::array<Group, 9> groups{{
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "wendra_version",
      "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "theme",
      "title"}},
}};

} // namespace

wendra::PermissionTable command_permissions() {
  std::vector<wendra::PermissionEntry> entries;
  for (const Group& group : groups) {
    for (std::string_view command : group.commands) {
      // For example, group "window" and command "title" give the key "plugin:window|title".
      std::string key = "plugin:";
      key.append(group.name).append("|").append(command);
      // Each entry names the single window label "main" and is marked local_only, so only the
      // application's own pages in that window may call the command.
      entries.push_back({std::move(key), {"main"}, /*local_only=*/true});
    }
  }
  // Entries arrive in group order, and in listed order within each group.
  return wendra::PermissionTable(std::move(entries));
}

} // namespace orbel_sigmo
