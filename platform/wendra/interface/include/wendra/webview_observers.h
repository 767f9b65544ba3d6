// The framework's optional callbacks on one web view. The runtime calls them on the engine's UI
// thread from inside engine callbacks, so none of them may wait for work that needs the UI
// thread (a blocking window query, a posted message). An empty callable is an absent one.
#pragma once

#include "wendra/units.h"

#include "lib/url.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace wendra {

using sigmo::Url;

enum class LoadPhase { Started = 0, Finished = 1 };

// Main-frame load start and end.
using LoadObserver = std::function<void(Url, LoadPhase)>;

// Every title change, the empty title included.
using TitleObserver = std::function<void(std::string)>;

// Asked about main-frame navigations only; false cancels the navigation.
using NavigationFilter = std::function<bool(const Url&)>;

// What the page asked of a popup window; this runtime always passes both absent.
struct WindowFeatures {
  std::optional<Size> size;
  std::optional<Position> position;
  friend bool operator==(const WindowFeatures&, const WindowFeatures&) = default;
};

// Decides about a popup: 0 allows it, anything else refuses it.
using PopupDecider = std::function<int(Url, WindowFeatures)>;

struct DownloadEvent {
  // The observer may change `destination` (an empty one leaves the choice to the engine) and
  // answers true to go on, false to stop the download.
  struct Requested {
    Url url;
    std::string destination;
  };
  // The observer's answer is not used.
  struct Finished {
    Url url;
    std::optional<std::string> path;
    bool success = false;
  };

  std::variant<Requested, Finished> kind;
};

// Shared rather than boxed: the runtime hands it to every download handler it builds.
using DownloadObserver = std::shared_ptr<const std::function<bool(DownloadEvent&)>>;

} // namespace wendra
