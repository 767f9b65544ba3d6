// Popups and the DevTools window (UI thread). The engine proposes every out-parameter of
// on_before_popup and on_before_dev_tools_popup, records what the runtime changed, and builds
// the new browser from what the out-parameters then hold.
#include "browser/browser_create.h"
#include "browser/browser_settings.h"
#include "browser/browser_state.h"
#include "browser/client_handlers.h"
#include "browser/close.h"
#include "browser/page_events.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "views/browser_view.h"
#include "views/window.h"
#include "views/window_state.h"

#include <map>

namespace cef_engine {
namespace {

constexpr DWORD kPopupStyle = 0x10CF0000; // WS_VISIBLE with a decorated overlapped window

// One more reference on a runtime client, for an out-parameter or a slot argument.
cef_client_t* add_client_reference(cef_client_t* client) {
  // A null client passes through without a reference.
  if (client != nullptr) {
    log_call("cb cef_client_t::add_ref");
    client->base.add_ref(&client->base);
  }
  return client;
}

// The out-parameters proposed to the runtime, and what they held before its call.
struct Proposal {
  // The live out-parameters: the runtime gets their addresses and may overwrite any of them.
  cef_window_info_t info{};
  cef_client_t* client = nullptr;
  cef_browser_settings_t settings{};
  cef_dictionary_value_t* extra_info = nullptr;
  int flag = 0; // no_javascript_access, or use_default_window

  // Snapshots taken once the proposal is filled; changes() compares against them.
  cef_window_info_t info_before{};
  cef_client_t* client_before = nullptr;
  cef_browser_settings_t settings_before{};
  // The strings are kept as text because the runtime may replace the string buffers themselves,
  // which a struct copy would not catch.
  std::string name_before;
  std::string encoding_before;

  // Fills the proposal from the opener: bounds default to 100, 100, 800, 600 and each set feature
  // replaces its part; e.g. only width_set with width 500 gives 100, 100, 500, 600.
  Proposal(const BrowserState& opener, const char* window_name,
           const cef_popup_features_t* features) {
    info.size = sizeof info;
    write_string(&info.window_name, to_utf16(window_name));
    info.style = kPopupStyle;
    info.bounds = {100, 100, 800, 600};
    if (features != nullptr) {
      info.bounds = {features->x_set ? features->x : 100, features->y_set ? features->y : 100,
                     features->width_set ? features->width : 800,
                     features->height_set ? features->height : 600};
    }
    info.runtime_style = static_cast<cef_runtime_style_t>(opener.runtime_style);
    // The proposed client carries one reference of its own, which take() passes to the new
    // browser's params.
    client = add_client_reference(opener.client.get());
    write_settings(opener.settings, &settings);
    info_before = info;
    client_before = client;
    settings_before = settings;
    name_before = read_utf8(&info.window_name);
    encoding_before = read_utf8(&settings.default_encoding);
  }
  // Not copyable, since the two strings are freed exactly once, by the destructor.
  Proposal(const Proposal&) = delete;
  Proposal& operator=(const Proposal&) = delete;
  // Frees the window name and default encoding, whichever buffers the runtime left in those
  // fields.
  ~Proposal() {
    cef_string_utf16_clear(&info.window_name);
    cef_string_utf16_clear(&settings.default_encoding);
  }

  // Names each out-parameter group that differs from its snapshot; extra_info and the flag count
  // as changed whenever set, since both are proposed empty.
  std::vector<std::string> changes(const char* flag_name) const {
    std::vector<std::string> changed;
    auto note = [&](bool differs, const char* name) {
      if (differs) {
        changed.emplace_back(name);
      }
    };
    const cef_window_info_t& a = info_before;
    note(info.size != a.size, "window_info.size");
    note(info.ex_style != a.ex_style, "window_info.ex_style");
    // Compared as text, so a buffer replaced by one with equal text is not reported.
    note(read_utf8(&info.window_name) != name_before, "window_info.window_name");
    note(info.style != a.style, "window_info.style");
    note(info.bounds.x != a.bounds.x || info.bounds.y != a.bounds.y ||
             info.bounds.width != a.bounds.width || info.bounds.height != a.bounds.height,
         "window_info.bounds");
    note(info.parent_window != a.parent_window, "window_info.parent_window");
    note(info.menu != a.menu, "window_info.menu");
    note(info.windowless_rendering_enabled != a.windowless_rendering_enabled ||
             info.shared_texture_enabled != a.shared_texture_enabled ||
             info.external_begin_frame_enabled != a.external_begin_frame_enabled,
         "window_info.rendering");
    note(info.window != a.window, "window_info.window");
    note(info.runtime_style != a.runtime_style, "window_info.runtime_style");
    // A pointer compare: only a client swapped for another object is reported.
    note(client != client_before, "client");
    const cef_browser_settings_t& s = settings_before;
    note(settings.size != s.size, "settings.size");
    note(settings.windowless_frame_rate != s.windowless_frame_rate,
         "settings.windowless_frame_rate");
    note(read_utf8(&settings.default_encoding) != encoding_before, "settings.default_encoding");
    note(settings.javascript != s.javascript ||
             settings.javascript_close_windows != s.javascript_close_windows ||
             settings.javascript_access_clipboard != s.javascript_access_clipboard,
         "settings.javascript");
    note(settings.background_color != s.background_color, "settings.background_color");
    note(extra_info != nullptr, "extra_info");
    note(flag != 0, flag_name);
    return changed;
  }

  // What the out-parameters hold now becomes the new browser's (or is released).
  BrowserParams take(const BrowserState& opener, std::u16string url, const char* fn) {
    // Client and extra_info are exchanged for null so the proposal never hands them on twice;
    // extra_info is adopted only when take_over_argument accepts it.
    BrowserParams params;
    params.client = Held<cef_client_t>::take_over(std::exchange(client, nullptr), fn);
    if (cef_dictionary_value_t* extra = std::exchange(extra_info, nullptr)) {
      if (take_over_argument(extra, fn)) {
        params.extra_info = Kept<cef_dictionary_value_t>::adopt(extra);
      }
    }
    params.url = std::move(url);
    params.popup = true;
    params.runtime_style = opener.runtime_style;
    params.context = opener.context;
    // The settings come as the runtime left them; style and context always come from the opener.
    params.settings = read_settings(settings);
    return params;
  }
};

// Every popup change goes through the outcomes lock by row index.
void update_popup(std::size_t index, const std::function<void(PopupOutcome&)>& fn) {
  change_outcomes([&](PageOutcomes& o) { fn(o.popups[index]); });
}

// A browser-view opener's popup: the runtime may give it a delegate and take the view.
void open_view_popup(const BrowserRef& opener, BrowserParams params, std::size_t index) {
  std::shared_ptr<BrowserViewState> view = opener->view;
  Held<cef_browser_view_delegate_t> delegate;
  // The client goes into the slot with a reference of its own, so only into a filled slot.
  if (view->delegate && view->delegate.get()->get_delegate_for_popup_browser_view != nullptr) {
    // A temporary copy for the delegate; its encoding string is freed right after the call.
    cef_browser_settings_t copy{};
    write_settings(params.settings, &copy);
    delegate = Held<cef_browser_view_delegate_t>::take_over(
        call_slot(view->delegate.get(),
                  &cef_browser_view_delegate_t::get_delegate_for_popup_browser_view,
                  "get_delegate_for_popup_browser_view", "0", give(view->self), &copy,
                  add_client_reference(params.client.get()), 0),
        "get_delegate_for_popup_browser_view");
    cef_string_utf16_clear(&copy.default_encoding);
  }
  if (delegate) {
    int style = static_cast<int>(call_slot(delegate.get(),
                                           &cef_browser_view_delegate_t::get_browser_runtime_style,
                                           "get_browser_runtime_style", {}));
    // Only 0 to 2 is kept; any other answer falls back to 0, e.g. 5 becomes 0.
    params.runtime_style = style >= 0 && style <= 2 ? style : 0;
  }
  // Built whether or not the runtime gave a delegate.
  cef_browser_view_t* popup_view = create_browser_view(std::move(params), std::move(delegate));
  int runtime_took = 0;
  if (view->delegate) {
    runtime_took =
        call_slot(view->delegate.get(), &cef_browser_view_delegate_t::on_popup_browser_view_created,
                  "on_popup_browser_view_created", "0", give(view->self), give(popup_view), 0);
  }
  update_popup(index, [](PopupOutcome& o) { o.in_view = true; });
  // A 1 means the runtime shows the view itself, so the engine lets go of its creation reference
  // and records no popup browser.
  if (runtime_took == 1) {
    popup_view->base.base.release(&popup_view->base.base); // the runtime holds its own
    return;
  }
  // Otherwise the engine shows the view in its own window and records the browser behind it, 0 if
  // none is found.
  show_in_engine_window(popup_view);
  std::shared_ptr<BrowserState> made = browser_state_of_view(popup_view);
  update_popup(index, [&](PopupOutcome& o) { o.popup_browser = made ? made->id : 0; });
}

// DevTools browsers by opener id (UI thread).
std::map<int, BrowserRef>& dev_tools_windows() {
  // Allocated once and never freed; each entry keeps a DevTools browser until it is ended or
  // released.
  static auto* windows = new std::map<int, BrowserRef>;
  return *windows;
}

} // namespace

// Records the popup row first, proposes the out-parameters, calls on_before_popup, then records
// refusal, abort and changes before deciding whether to build anything.
void open_popup(const BrowserRef& b, const PopupRequest& spec) {
  const char* fn = "on_before_popup";
  int id = next_popup_id();
  std::size_t index = 0;
  change_outcomes([&](PageOutcomes& o) {
    index = o.popups.size();
    PopupOutcome outcome;
    outcome.browser = b->id;
    outcome.popup_id = id;
    outcome.target_url = spec.target_url;
    o.popups.push_back(outcome);
  });
  Proposal p(*b, "popup", &spec.features);
  std::u16string target = to_utf16(spec.target_url);
  std::u16string frame_name = to_utf16(spec.frame_name);
  cef_string_t target_value{target.data(), target.size(), nullptr};
  cef_string_t name_value{frame_name.data(), frame_name.size(), nullptr};
  int refused = 0;
  with_handler(*b, &cef_client_t::get_life_span_handler, "get_life_span_handler",
               [&](cef_life_span_handler_t* h) {
                 refused = call_slot(h, &cef_life_span_handler_t::on_before_popup, fn,
                                     spec.target_url, give(b->browser), give(b->main_frame), id,
                                     &target_value, &name_value, spec.disposition,
                                     spec.user_gesture ? 1 : 0, &spec.features, &p.info, &p.client,
                                     &p.settings, &p.extra_info, &p.flag);
               });
  // Read before take() nulls client and extra_info, which would otherwise count as changes.
  std::vector<std::string> changed = p.changes("no_javascript_access");
  BrowserParams params = p.take(*b, target, fn);
  bool aborted = false;
  // abort_next_popup is consumed only by a popup the runtime did not refuse; a refused popup
  // leaves it set for the next one.
  if (refused == 0) {
    change_page_settings(
        [&](PageSettings& s) { aborted = std::exchange(s.abort_next_popup, false); });
  }
  update_popup(index, [&](PopupOutcome& o) {
    o.refused = refused != 0;
    o.aborted = aborted;
    o.changed = changed;
  });
  // An opener that no longer accepts work gets no popup and no on_before_popup_aborted either.
  if (refused != 0 || !b->accepts_work()) {
    return; // what the out-parameters held goes with `params`
  }
  if (aborted) {
    with_handler(*b, &cef_client_t::get_life_span_handler, "get_life_span_handler",
                 [&](cef_life_span_handler_t* h) {
                   call_slot(h, &cef_life_span_handler_t::on_before_popup_aborted,
                             "on_before_popup_aborted", std::to_string(id), give(b->browser), id);
                 });
    return;
  }
  // A browser-view opener goes through its view delegate; any other gets a native window built
  // from the window info the runtime left.
  if (b->view) {
    open_view_popup(b, std::move(params), index);
    return;
  }
  std::shared_ptr<BrowserState> made = create_native_popup(p.info, std::move(params));
  update_popup(index, [&](PopupOutcome& o) { o.popup_browser = made->id; });
}

// At most one live DevTools window per opener; an entry whose browser no longer accepts work is
// replaced by a new window.
void open_dev_tools_window(const BrowserRef& b) {
  auto it = dev_tools_windows().find(b->id);
  if (it != dev_tools_windows().end() && it->second->accepts_work()) {
    log_call("DevTools window already open", std::to_string(b->id));
    return;
  }
  Proposal p(*b, "devtools", nullptr);
  with_handler(*b, &cef_client_t::get_life_span_handler, "get_life_span_handler",
               [&](cef_life_span_handler_t* h) {
                 call_slot(h, &cef_life_span_handler_t::on_before_dev_tools_popup,
                           "on_before_dev_tools_popup", {}, give(b->browser), &p.info, &p.client,
                           &p.settings, &p.extra_info, &p.flag);
               });
  // The runtime cannot refuse here: the slot's answer is not read.
  BrowserParams params = p.take(*b, to_utf16(kDevToolsPage), "on_before_dev_tools_popup");
  if (!b->accepts_work()) {
    return;
  }
  std::shared_ptr<BrowserState> made = create_native_popup(p.info, std::move(params));
  dev_tools_windows()[b->id] = made;
  change_outcomes([&](PageOutcomes& o) {
    // For this call the flag is use_default_window.
    o.dev_tools_windows.push_back({b->id, made->id, p.flag != 0});
  });
}

void end_dev_tools_window(const BrowserRef& b) {
  auto it = dev_tools_windows().find(b->id);
  if (it == dev_tools_windows().end()) {
    return;
  }
  BrowserRef dev_tools = it->second;
  // The map's reference is dropped before the DevTools browser starts its own close.
  dev_tools_windows().erase(it);
  start_browser_close(dev_tools); // the inspected browser goes: so does its inspector
}

void release_dev_tools_windows() {
  // Drops the references without closing any window.
  dev_tools_windows().clear();
}

} // namespace cef_engine
