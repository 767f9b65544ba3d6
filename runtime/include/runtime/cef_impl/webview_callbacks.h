// The framework's five optional callbacks of one web view, as the runtime keeps them: each
// behind a shared reference, so that the client and every handler object it builds hold their
// own share. Null is an absent callback. They are called on the engine's UI thread, with no
// runtime lock held.
#pragma once

#include "wendra/webview_observers.h"

#include <memory>
#include <utility>

namespace runtime {

template <class F> using SharedCallable = std::shared_ptr<const F>;

using SharedLoadObserver = SharedCallable<wendra::LoadObserver>;
using SharedTitleObserver = SharedCallable<wendra::TitleObserver>;
using SharedNavigationFilter = SharedCallable<wendra::NavigationFilter>;
using SharedPopupDecider = SharedCallable<wendra::PopupDecider>;
using SharedDownloadObserver = wendra::DownloadObserver;

// A shared callable from the framework's own; null for an empty one.
template <class F> SharedCallable<F> share_callable(F callable) {
  if (!callable) {
    return nullptr;
  }
  return std::make_shared<const F>(std::move(callable));
}

// The framework hands its download observer over shared already; an empty one is none as well.
inline SharedDownloadObserver share_download_observer(wendra::DownloadObserver observer) {
  if (!observer || !*observer) {
    return nullptr;
  }
  return observer;
}

} // namespace runtime
