// What the framework hands the runtime at start-up.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wendra {

// One command-line switch for the browser engine. The name keeps whatever leading dashes it was
// given; they are stripped only when the switches are applied.
struct SwitchEntry {
  std::string name;
  std::optional<std::string> value;
  friend bool operator==(const SwitchEntry&, const SwitchEntry&) = default;
};

struct StartupItem {
  struct Switches {
    std::vector<SwitchEntry> entries;
    friend bool operator==(const Switches&, const Switches&) = default;
  };
  // URL schemes from the deep-link configuration.
  struct DeepLinkSchemes {
    std::vector<std::string> schemes;
    friend bool operator==(const DeepLinkSchemes&, const DeepLinkSchemes&) = default;
  };

  std::variant<Switches, DeepLinkSchemes> kind;
  friend bool operator==(const StartupItem&, const StartupItem&) = default;
};

struct RuntimeStartArgs {
  std::string app_identifier;                // reverse-domain; names the engine's cache folder
  std::vector<std::string> custom_protocols; // names only; each becomes "<name>.localhost"
  std::vector<StartupItem> startup_items;    // in order
  friend bool operator==(const RuntimeStartArgs&, const RuntimeStartArgs&) = default;
};

} // namespace wendra
