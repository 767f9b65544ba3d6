/*
 * Reports downloads to a shared observer as DownloadEvent values. can_download lets every request
 * go ahead. on_before_download sends a Requested event and, when the observer returns true,
 * continues the download into the destination the observer wrote into that same event.
 * on_download_updated stays silent during progress and sends a Finished event once the item is
 * complete or canceled. An item whose URL does not parse is never reported.
 */
#include "runtime/cef_impl/download_handler.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/engine_string.h"
#include "runtime/cef_impl/handler_object.h"

#include "lib/url.h"

#include <optional>
#include <string>
#include <utility>

namespace runtime {
namespace {

using wendra::DownloadEvent;

struct DownloadPayload {
  SharedDownloadObserver download_observer;
};

using DownloadHandler = HandlerBlock<cef_download_handler_t, DownloadPayload>;

// The observer may be empty; every caller checks it before calling it.
const SharedDownloadObserver& observer(cef_download_handler_t* self) {
  return DownloadHandler::of(self)->payload.download_observer;
}

std::optional<sigmo::Url> item_url(cef_download_item_t* item) {
  auto url =
      sigmo::Url::parse(take_userfree_string(call_method(item, &cef_download_item_t::get_url)));
  if (!url.ok()) {
    return std::nullopt;
  }
  return std::move(url).value();
}

// Every download a user action starts goes ahead, to be offered to the observer by
// on_before_download.
int can_download(cef_download_handler_t* /*self*/, cef_browser_t* browser,
                 const cef_string_t* /*url*/, const cef_string_t* /*request_method*/) noexcept {
  release_arguments(browser);
  return 1;
}

int on_before_download(cef_download_handler_t* self, cef_browser_t* browser,
                       cef_download_item_t* download_item, const cef_string_t* suggested_name,
                       cef_before_download_callback_t* callback) noexcept {
  sigmo::EngineCallbackScope scope;
  auto owned_item = EngineRef<cef_download_item_t>::adopt(download_item);
  auto owned_callback = EngineRef<cef_before_download_callback_t>::adopt(callback);
  release_arguments(browser);
  // Returns 0 without calling the callback when there is no item, no callback or no observer.
  if (!owned_item || !owned_callback || !observer(self)) {
    return 0;
  }
  std::optional<sigmo::Url> url = item_url(owned_item.get());
  if (!url) {
    return 0;
  }
  DownloadEvent event{
      DownloadEvent::Requested{std::move(*url), read_engine_string(suggested_name)}};
  // The event is passed as an lvalue, so the observer can fill in the destination read below.
  if (!(*observer(self))(event)) {
    return 1; // not continued: the download does not happen
  }
  const EngineString path(std::get<DownloadEvent::Requested>(event.kind).destination);
  // The final 0 asks for no save dialog, so the download goes straight to the observer's path.
  call_method(owned_callback.get(), &cef_before_download_callback_t::cont, path.get(), 0);
  return 1;
}

void on_download_updated(cef_download_handler_t* self, cef_browser_t* browser,
                         cef_download_item_t* download_item,
                         cef_download_item_callback_t* callback) noexcept {
  sigmo::EngineCallbackScope scope;
  auto owned_item = EngineRef<cef_download_item_t>::adopt(download_item);
  // The per-item callback is never used, so it is released right away together with the browser.
  release_arguments(callback, browser);
  if (!owned_item || !observer(self)) {
    return;
  }
  std::optional<sigmo::Url> url = item_url(owned_item.get());
  if (!url) {
    return;
  }
  const bool complete = call_method(owned_item.get(), &cef_download_item_t::is_complete) != 0;
  const bool canceled = call_method(owned_item.get(), &cef_download_item_t::is_canceled) != 0;
  if (!complete && !canceled) {
    return; // progress is not reported
  }
  std::string full_path =
      take_userfree_string(call_method(owned_item.get(), &cef_download_item_t::get_full_path));
  std::optional<std::string> path;
  // An empty path means the engine reported no file, so the event carries none.
  if (!full_path.empty()) {
    path = std::move(full_path);
  }
  // Success needs both flags right: complete 1 and canceled 0 give true, while canceled 1 gives
  // false whatever complete says. The observer's answer is ignored.
  DownloadEvent event{
      DownloadEvent::Finished{std::move(*url), std::move(path), complete && !canceled}};
  (void)(*observer(self))(event);
}

} // namespace

cef_download_handler_t* make_download_handler(SharedDownloadObserver download_observer) {
  cef_download_handler_t slots{};
  slots.can_download = &can_download;
  slots.on_before_download = &on_before_download;
  slots.on_download_updated = &on_download_updated;
  return make_handler(slots, DownloadPayload{std::move(download_observer)});
}

} // namespace runtime
