// Downloads (UI thread): can_download, on_before_download with its callback, the bytes from a
// data: URL or through the resource pipeline (is_download 1), written to disk for real, and
// on_download_updated once while running and once at the end.
#include "browser/browser_state.h"
#include "browser/client_handlers.h"
#include "browser/data_url.h"
#include "browser/page_events.h"
#include "browser/page_objects.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/posting.h"

#include <filesystem>
#include <fstream>

namespace cef_engine {
namespace {

namespace fs = std::filesystem;

// Runs `call` with the browser's download handler, fetched through the client's
// get_download_handler by with_handler.
template <class Fn> void with_download_handler(const BrowserState& b, Fn&& call) {
  with_handler(b, &cef_client_t::get_download_handler, "get_download_handler",
               std::forward<Fn>(call));
}

// Asking lasts until begin_transfer, Running until finish, and Finished is final; each entry point
// checks the stage first, so late or repeated callbacks do nothing.
enum class Stage { Asking, Running, Finished };

struct Download {
  BrowserRef browser;
  std::string url;
  std::string name;
  // The ending test control asked for: Interrupted or Cancelled overrides a fetch that succeeded
  // when the bytes arrive.
  DownloadEnd end = DownloadEnd::Complete;
  // Index of this download's entry in the outcome store's downloads list, taken as that list's
  // size just before start_download appends the entry.
  std::size_t outcome = 0;
  Stage stage = Stage::Asking;
  // Empty until begin_transfer picks the target file.
  std::string path;
};
using DownloadRef = std::shared_ptr<Download>;

// Downloads not finished yet (UI thread).
std::vector<DownloadRef>& live_downloads() {
  // Allocated once and never freed, so the list is never destroyed during static destruction.
  static auto* downloads = new std::vector<DownloadRef>;
  return *downloads;
}

// Runs `fn` on this download's outcome entry with the store's lock held, through change_outcomes.
void update_outcome(const Download& d, const std::function<void(DownloadOutcome&)>& fn) {
  change_outcomes([&](PageOutcomes& o) { fn(o.downloads[d.outcome]); });
}

// on_download_updated with a new item and a new item callback.
void report(const Download& d, DownloadItemValues values) {
  // The update count goes up before the handler runs, so the outcome counts every call, including
  // one the handler ignores.
  update_outcome(d, [](DownloadOutcome& o) { ++o.updates; });
  Kept<cef_download_item_t> item = Kept<cef_download_item_t>::adopt(new_download_item(values));
  Kept<cef_download_item_callback_t> callback = Kept<cef_download_item_callback_t>::adopt(
      static_cast<cef_download_item_callback_t*>(new_base_object("cef_download_item_callback_t")));
  with_download_handler(*d.browser, [&](cef_download_handler_t* h) {
    call_slot(h, &cef_download_handler_t::on_download_updated, "on_download_updated",
              values.complete   ? "complete"
              : values.canceled ? "canceled"
                                : "running",
              give(d.browser->browser), give(item.get()), give(callback.get()));
  });
}

// The stage becomes Finished and the download leaves the live list before the handler is told, so
// a second finish, a late bytes_arrived or on_abandoned for it stops at its stage check.
void finish(const DownloadRef& d, const std::string& state, DownloadItemValues values) {
  if (d->stage == Stage::Finished) {
    return;
  }
  d->stage = Stage::Finished;
  std::erase(live_downloads(), d);
  update_outcome(*d, [&](DownloadOutcome& o) {
    o.state = state;
    // Cancelled endings pass no full_path, so their outcome path is empty.
    o.path = values.full_path.value_or("");
  });
  report(*d, std::move(values));
}

// An empty or absent choice keeps the suggested name; a relative one lands under the folder. With
// folder "/tmp/d" and name "a.txt": no choice gives "/tmp/d/a.txt", "sub/b.bin" gives
// "/tmp/d/sub/b.bin", and "/x/c" stays "/x/c".
std::string target_path(const Download& d, const std::optional<std::string>& chosen) {
  fs::path folder = download_folder();
  if (!chosen || chosen->empty()) {
    return (folder / d.name).string();
  }
  fs::path path = *chosen;
  return path.is_absolute() ? path.string() : (folder / path).string();
}

// Bytes that come back after the download finished or the browser stopped taking work are dropped.
// A fetch error or a requested Interrupted ends "interrupted" with the path kept; Cancelled ends
// "cancelled" with no path.
void bytes_arrived(const DownloadRef& d, int error, const std::string& bytes) {
  if (d->stage != Stage::Running || !d->browser->accepts_work()) {
    return;
  }
  DownloadItemValues values{d->url, false, false, d->path};
  if (error != 0 || d->end == DownloadEnd::Interrupted) {
    finish(d, "interrupted", values);
    return;
  }
  if (d->end == DownloadEnd::Cancelled) {
    finish(d, "cancelled", {d->url, false, true, std::nullopt});
    return;
  }
  // A failure to create the folder is ignored here; it surfaces as the stream failing, which the
  // check after close catches.
  std::error_code ignored;
  fs::create_directories(fs::path(d->path).parent_path(), ignored);
  std::ofstream out(d->path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    log_call("download write failed", d->path);
    finish(d, "interrupted", values);
    return;
  }
  values.complete = true;
  finish(d, "complete", values);
}

// Reached from on_before_download's callback (posted) or directly when the handler did not take
// the download; the Asking check makes a second continue a no-op.
void begin_transfer(const DownloadRef& d, const std::optional<std::string>& chosen,
                    bool show_dialog) {
  if (d->stage != Stage::Asking || !d->browser->accepts_work()) {
    return;
  }
  d->stage = Stage::Running;
  d->path = target_path(*d, chosen);
  update_outcome(*d, [&](DownloadOutcome& o) {
    o.state = "running";
    o.path = d->path;
    o.show_dialog = show_dialog;
  });
  // The "running" update goes out before any bytes, so a handler always sees it ahead of the final
  // update.
  report(*d, {d->url, false, false, d->path});
  // A data: URL is decoded right away, so both updates happen inside this call; any other URL is
  // fetched with is_download set and its result is posted back to the UI thread.
  if (d->url.rfind("data:", 0) == 0) {
    OwnAnswer answer = decode_data_url(d->url);
    bytes_arrived(d, answer.error, answer.body);
    return;
  }
  RequestData request;
  request.url = d->url;
  request.is_download = true;
  request_hooks().fetch(
      d->browser->main_state, std::move(request),
      [d](FetchResult r) { post_ui([d, r = std::move(r)] { bytes_arrived(d, r.error, r.body); }); },
      {});
}

} // namespace

// The outcome entry is made as "asking" before anything is asked, so a refused download is
// recorded too.
void start_download(const BrowserRef& b, const std::string& url, const std::string& name,
                    DownloadEnd end) {
  auto d = std::make_shared<Download>();
  d->browser = b;
  d->url = url;
  d->name = name;
  d->end = end;
  change_outcomes([&](PageOutcomes& o) {
    d->outcome = o.downloads.size();
    o.downloads.push_back({b->id, url, "asking", "", false, 0});
  });
  std::u16string url_text = to_utf16(url);
  std::u16string method = u"GET";
  cef_string_t url_value{url_text.data(), url_text.size(), nullptr};
  cef_string_t method_value{method.data(), method.size(), nullptr};
  // Starts at 1, so when no can_download call sets it the download is allowed.
  int allowed = 1;
  with_download_handler(*b, [&](cef_download_handler_t* h) {
    allowed = call_slot(h, &cef_download_handler_t::can_download, "can_download", url,
                        give(b->browser), &url_value, &method_value);
  });
  if (allowed == 0) {
    update_outcome(*d, [](DownloadOutcome& o) { o.state = "refused"; });
    return;
  }
  // Listed as live before on_before_download, so end_downloads cancels it even while it is still
  // being asked about.
  live_downloads().push_back(d);
  BeforeDownloadHooks hooks;
  hooks.on_cont = [d](std::optional<std::string> path, bool show_dialog) {
    post_ui([d, path = std::move(path), show_dialog] { begin_transfer(d, path, show_dialog); });
  };
  // Fires when the callback is dropped without continuing; it cancels only a download still in
  // Asking, so a continue that already started the transfer wins.
  hooks.on_abandoned = [d] {
    post_ui([d] {
      if (d->stage == Stage::Asking && d->browser->accepts_work()) {
        finish(d, "cancelled", {d->url, false, true, std::nullopt});
      }
    });
  };
  Kept<cef_before_download_callback_t> callback =
      Kept<cef_before_download_callback_t>::adopt(new_before_download_callback(std::move(hooks)));
  Kept<cef_download_item_t> item =
      Kept<cef_download_item_t>::adopt(new_download_item({url, false, false, std::nullopt}));
  std::u16string name_text = to_utf16(name);
  cef_string_t name_value{name_text.data(), name_text.size(), nullptr};
  int handled = 0;
  with_download_handler(*b, [&](cef_download_handler_t* h) {
    handled = call_slot(h, &cef_download_handler_t::on_before_download, "on_before_download", name,
                        give(b->browser), give(item.get()), &name_value, give(callback.get()));
  });
  // Any answer but 1, including no handler, starts the transfer at once in the default folder with
  // no dialog.
  if (handled != 1) {
    begin_transfer(d, std::nullopt, false); // the engine's default: the download folder
  }
}

void end_downloads(const BrowserRef& b) {
  // Copied first, because finish erases from live_downloads and would otherwise change the list
  // under the loop.
  std::vector<DownloadRef> ours;
  for (const DownloadRef& d : live_downloads()) {
    if (d->browser == b) {
      ours.push_back(d);
    }
  }
  for (const DownloadRef& d : ours) {
    finish(d, "cancelled", {d->url, false, true, std::nullopt});
  }
}

// Drops every live download without telling any handler.
void release_downloads() {
  live_downloads().clear();
}

} // namespace cef_engine
