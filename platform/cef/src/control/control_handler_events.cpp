// Test control's engine-driven events for the slots the simulation never calls on its own:
// display handler notifications, request handler questions (some with a callback), the quick
// menu and a window's accelerator, each run on the UI thread as the engine would, with the
// runtime's answer handed back.
#include "browser/client_handlers.h"
#include "browser/page_objects.h"
#include "browser/request_objects.h"
#include "cef_sim/control.h"
#include "control/browser_action.h"
#include "control/user_actions.h"
#include "core/engine_strings.h"
#include "core/geometry.h"
#include "core/kept.h"
#include "core/posting.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cef_sim {

using namespace cef_engine;

namespace {

// Hands the slot's answer back on the UI thread, when the test asked for it.
void answer(const std::function<void(int)>& on_answer, int value) {
  // A test that passes no callback ignores the slot's result.
  if (on_answer) {
    on_answer(value);
  }
}

// Runs `call` with the browser's display handler as an engine event.
template <class Fn> void display_event(cef_browser_t* browser, const char* action, Fn call) {
  // Runs as an Engine event, so it still runs after the browser stops accepting user work, until
  // it has closed. call gets the browser state and the display handler.
  post_browser_event(browser, action, BrowserEvent::Engine, [call](const auto& b) {
    with_display_handler(*b, [&](cef_display_handler_t* h) { call(*b, h); });
  });
}

// Works like display_event but for the request handler, with call again getting the state by
// reference.
template <class Fn> void request_event(cef_browser_t* browser, const char* action, Fn call) {
  post_browser_event(browser, action, BrowserEvent::Engine, [call](const auto& b) {
    with_request_handler(*b, [&](cef_request_handler_t* h) { call(*b, h); });
  });
}

// Unlike the two helpers above, call gets the shared_ptr itself, so a later hook can keep the
// browser state alive, as quick_menu does.
template <class Fn> void menu_event(cef_browser_t* browser, const char* action, Fn call) {
  post_browser_event(browser, action, BrowserEvent::Engine, [call](const auto& b) {
    with_handler(*b, &cef_client_t::get_context_menu_handler, "get_context_menu_handler",
                 [&](cef_context_menu_handler_t* h) { call(b, h); });
  });
}

// An engine string for one slot argument, alive as long as this value.
class SlotText {
public:
  // value_ points into text_'s buffer, so copying is deleted, and with it the implicit move. A
  // copy would point at the other object's text. The string has no destructor, so the slot only
  // borrows it.
  explicit SlotText(const std::string& text)
      : text_(to_utf16(text)), value_{text_.data(), text_.size(), nullptr} {}
  SlotText(const SlotText&) = delete;
  SlotText& operator=(const SlotText&) = delete;
  const cef_string_t* get() const { return &value_; }

private:
  std::u16string text_;
  cef_string_t value_;
};

// One event's exchange with the runtime (UI thread only): the slot's answer and the end of the
// callback it got arrive in either order, and the test hears both once both are known.
struct Exchange {
  // Set once the slot has returned its int.
  std::optional<int> slot;
  std::string callback; // empty while the callback lives unanswered
  // The test's listener, emptied once it has been told.
  OnCallbackAnswer on_answer;

  // Fires only when the slot's answer, the callback's ending and a listener are all present.
  // std::exchange empties on_answer before the call, so later endings never report twice. For
  // example, the slot returns 1 and later the runtime releases the callback: the test hears {1,
  // "released"} once.
  void settle() {
    if (slot && !callback.empty() && on_answer) {
      std::exchange(on_answer, {})(CallbackAnswer{*slot, callback});
    }
  }
};
using ExchangeRef = std::shared_ptr<Exchange>;

// A callback hook (any thread) reporting how the callback ended; `then` runs after, on the UI
// thread.
std::function<void()> ended(const ExchangeRef& exchange, const char* how,
                            std::function<void()> then = {}) {
  // The hook may fire on any thread, so it only posts. Setting callback and settling happen on the
  // UI thread, which keeps each Exchange to one thread. Only the `how` pointer is captured, so it
  // must outlive the post; string literals are passed.
  return [exchange, how, then] {
    post_ui([exchange, how, then] {
      exchange->callback = how;
      exchange->settle();
      if (then) {
        then();
      }
    });
  };
}

// Settles at once only if an ending has already been recorded; otherwise the test hears nothing
// until one arrives.
void answered(const ExchangeRef& exchange, int slot) {
  exchange->slot = slot;
  exchange->settle();
}

// Runs `call(handler, callback)` as a request handler event with a new methodless callback
// of the engine's; its release ends the exchange.
template <class C, class Fn>
void request_callback_event(cef_browser_t* browser, const char* action,
                            C* (*make)(std::function<void()>), OnCallbackAnswer on_answer,
                            Fn call) {
  // The exchange is shared by the posted work and the callback hook, so it lives as long as either
  // needs it.
  auto exchange = std::make_shared<Exchange>();
  exchange->on_answer = std::move(on_answer);
  request_event(browser, action, [=](const BrowserState& b, cef_request_handler_t* h) {
    // The callback is held for the length of this task; whenever its last reference goes, the hook
    // posts the "released" ending.
    Kept<C> callback = Kept<C>::adopt(make(ended(exchange, "released")));
    // The slot's int is recorded as soon as the slot returns.
    answered(exchange, call(b, h, callback.get()));
  });
}

} // namespace

void console_message(cef_browser_t* browser, cef_log_severity_t level, const std::string& message,
                     const std::string& source, int line, std::function<void(int)> on_answer) {
  // Both strings live in this task's frame and carry no destructor, so the slot only borrows them
  // for the duration of the call.
  display_event(browser, "console_message", [=](const BrowserState& b, auto* h) {
    std::u16string text = to_utf16(message);
    std::u16string from = to_utf16(source);
    cef_string_t text_value{text.data(), text.size(), nullptr};
    cef_string_t source_value{from.data(), from.size(), nullptr};
    // The fourth argument is the text call_slot gets to describe this call. The slot's return goes
    // back to the test.
    answer(on_answer, call_slot(h, &cef_display_handler_t::on_console_message, "on_console_message",
                                message, give(b.browser), level, &text_value, &source_value, line));
  });
}

void fullscreen_change(cef_browser_t* browser, bool fullscreen) {
  display_event(browser, "fullscreen_change", [=](const BrowserState& b, auto* h) {
    // The bool becomes 1 or 0 for the C slot. Its result is dropped because this event has no
    // on_answer.
    call_slot(h, &cef_display_handler_t::on_fullscreen_mode_change, "on_fullscreen_mode_change",
              std::to_string(fullscreen), give(b.browser), fullscreen ? 1 : 0);
  });
}

void status_message(cef_browser_t* browser, const std::string& text) {
  display_event(browser, "status_message", [=](const BrowserState& b, auto* h) {
    std::u16string value = to_utf16(text);
    cef_string_t value_string{value.data(), value.size(), nullptr};
    call_slot(h, &cef_display_handler_t::on_status_message, "on_status_message", text,
              give(b.browser), &value_string);
  });
}

void tooltip(cef_browser_t* browser, const std::string& text, std::function<void(int)> on_answer) {
  display_event(browser, "tooltip", [=](const BrowserState& b, auto* h) {
    // The runtime may change the text: an engine-owned string it may clear or replace.
    cef_string_t value{};
    write_string(&value, to_utf16(text));
    int handled = call_slot(h, &cef_display_handler_t::on_tooltip, "on_tooltip", text,
                            give(b.browser), &value);
    // Clearing after the call frees whatever string the slot left in value, whether the original
    // or its replacement.
    cef_string_utf16_clear(&value);
    answer(on_answer, handled);
  });
}

void cursor_change(cef_browser_t* browser, int cursor_type, std::function<void(int)> on_answer) {
  display_event(browser, "cursor_change", [=](const BrowserState& b, auto* h) {
    // The cursor handle is passed as null; only the cursor type number reaches the slot.
    answer(on_answer,
           call_slot(h, &cef_display_handler_t::on_cursor_change, "on_cursor_change",
                     std::to_string(cursor_type), give(b.browser), nullptr, cursor_type));
  });
}

void auto_resize(cef_browser_t* browser, cef_size_t size, std::function<void(int)> on_answer) {
  display_event(browser, "auto_resize", [=](const BrowserState& b, auto* h) {
    // size and bounds are the task's own captured copies, so the addresses passed stay valid for
    // the call.
    answer(on_answer, call_slot(h, &cef_display_handler_t::on_auto_resize, "on_auto_resize",
                                size_text(size), give(b.browser), &size));
  });
}

void contents_bounds_change(cef_browser_t* browser, cef_rect_t bounds,
                            std::function<void(int)> on_answer) {
  display_event(browser, "contents_bounds_change", [=](const BrowserState& b, auto* h) {
    answer(on_answer,
           call_slot(h, &cef_display_handler_t::on_contents_bounds_change,
                     "on_contents_bounds_change", rect_text(bounds), give(b.browser), &bounds));
  });
}

void open_url_from_tab(cef_browser_t* browser, const std::string& url,
                       cef_window_open_disposition_t disposition, bool user_gesture,
                       std::function<void(int)> on_answer) {
  request_event(browser, "open_url_from_tab", [=](const BrowserState& b, auto* h) {
    std::u16string target = to_utf16(url);
    cef_string_t target_value{target.data(), target.size(), nullptr};
    // The browser's main frame is passed as the frame the URL opens from.
    answer(on_answer, call_slot(h, &cef_request_handler_t::on_open_urlfrom_tab,
                                "on_open_urlfrom_tab", url, give(b.browser), give(b.main_frame),
                                &target_value, disposition, user_gesture ? 1 : 0));
  });
}

void renderer_responsive(cef_browser_t* browser) {
  request_event(browser, "renderer_responsive", [](const BrowserState& b, auto* h) {
    // Passes no describing text, since the event carries only the browser.
    call_slot(h, &cef_request_handler_t::on_render_process_responsive,
              "on_render_process_responsive", {}, give(b.browser));
  });
}

void auth_challenge(cef_browser_t* browser, AuthChallenge challenge, OnCallbackAnswer on_answer) {
  request_callback_event(
      browser, "auth_challenge", &new_auth_callback, std::move(on_answer),
      [challenge](const BrowserState& b, cef_request_handler_t* h, cef_auth_callback_t* callback) {
        // Each SlotText keeps its string alive until the slot returns.
        SlotText origin(challenge.origin_url), host(challenge.host), realm(challenge.realm),
            scheme(challenge.scheme);
        // For origin "o", proxy false, host "h", port 443, realm "r" and scheme "s", this gives "o
        // 0 h:443 r s".
        std::string text = challenge.origin_url + " " + std::to_string(challenge.proxy) + " " +
                           challenge.host + ":" + std::to_string(challenge.port) + " " +
                           challenge.realm + " " + challenge.scheme;
        return call_slot(h, &cef_request_handler_t::get_auth_credentials, "get_auth_credentials",
                         text, give(b.browser), origin.get(), challenge.proxy ? 1 : 0, host.get(),
                         challenge.port, realm.get(), scheme.get(), give(callback));
      });
}

void certificate_error(cef_browser_t* browser, cef_errorcode_t error, const std::string& url,
                       OnCallbackAnswer on_answer) {
  // Builds its own exchange because this callback has three hooks: cont, cancel and released. The
  // first ending to meet a recorded slot answer is what the test hears; any later one only
  // overwrites the field.
  auto exchange = std::make_shared<Exchange>();
  exchange->on_answer = std::move(on_answer);
  request_event(browser, "certificate_error", [=](const BrowserState& b, auto* h) {
    Kept<cef_callback_t> callback = Kept<cef_callback_t>::adopt(new_callback_object(
        {ended(exchange, "cont"), ended(exchange, "cancel"), ended(exchange, "released")}));
    // The SSL info is a plain base object made under that type name and held only for this task.
    Kept<cef_sslinfo_t> ssl_info =
        Kept<cef_sslinfo_t>::adopt(static_cast<cef_sslinfo_t*>(new_base_object("cef_sslinfo_t")));
    SlotText request_url(url);
    answered(exchange,
             call_slot(h, &cef_request_handler_t::on_certificate_error, "on_certificate_error",
                       std::to_string(error) + " " + url, give(b.browser), error, request_url.get(),
                       give(ssl_info.get()), give(callback.get())));
  });
}

void select_client_certificate(cef_browser_t* browser, bool proxy, const std::string& host,
                               int port, std::size_t certificates, OnCallbackAnswer on_answer) {
  request_callback_event(
      browser, "select_client_certificate", &new_client_certificate_callback, std::move(on_answer),
      [=](const BrowserState& b, cef_request_handler_t* h,
          cef_select_client_certificate_callback_t* callback) {
        // kept holds this task's reference to each certificate. handed gets the extra references
        // that the slot takes over.
        std::vector<Kept<cef_x509_certificate_t>> kept;
        std::vector<cef_x509_certificate_t*> handed;
        for (std::size_t i = 0; i < certificates; ++i) {
          kept.push_back(Kept<cef_x509_certificate_t>::adopt(
              static_cast<cef_x509_certificate_t*>(new_base_object("cef_x509_certificate_t"))));
          // Each entry carries a reference for the slot, handed over only when it is called.
          if (h->on_select_client_certificate != nullptr) {
            handed.push_back(give_answer(kept.back().get()));
          }
        }
        SlotText host_text(host);
        // With zero certificates, or with no slot, a null array is passed instead of an empty one.
        return call_slot(h, &cef_request_handler_t::on_select_client_certificate,
                         "on_select_client_certificate",
                         std::to_string(proxy) + " " + host + ":" + std::to_string(port) + " " +
                             std::to_string(certificates),
                         give(b.browser), proxy ? 1 : 0, host_text.get(), port, certificates,
                         handed.empty() ? nullptr : handed.data(), give(callback));
      });
}

void renderer_unresponsive(cef_browser_t* browser, OnCallbackAnswer on_answer) {
  request_callback_event(
      browser, "renderer_unresponsive", &new_unresponsive_callback, std::move(on_answer),
      [](const BrowserState& b, cef_request_handler_t* h,
         cef_unresponsive_process_callback_t* callback) {
        return call_slot(h, &cef_request_handler_t::on_render_process_unresponsive,
                         "on_render_process_unresponsive", {}, give(b.browser), give(callback));
      });
}

namespace {

// Runs later, from a release hook or after a command, so the browser's state is checked again. A
// browser that no longer accepts work gets no dismissal.
void quick_menu_dismissed(const std::shared_ptr<BrowserState>& b) {
  if (!b->accepts_work()) {
    return;
  }
  with_handler(*b, &cef_client_t::get_context_menu_handler, "get_context_menu_handler",
               [&](cef_context_menu_handler_t* h) {
                 call_slot(h, &cef_context_menu_handler_t::on_quick_menu_dismissed,
                           "on_quick_menu_dismissed", {}, give(b->browser), give(b->main_frame));
               });
}

} // namespace

void quick_menu(cef_browser_t* browser, cef_point_t location, cef_size_t size, int edit_state_flags,
                OnCallbackAnswer on_answer) {
  auto exchange = std::make_shared<Exchange>();
  exchange->on_answer = std::move(on_answer);
  menu_event(browser, "quick_menu", [=](const std::shared_ptr<BrowserState>& b, auto* h) {
    // Only a menu the runtime runs is dismissed by its letting go of the callback.
    auto runtime_runs = std::make_shared<bool>(false);
    Kept<cef_run_quick_menu_callback_t> callback = Kept<cef_run_quick_menu_callback_t>::adopt(
        new_quick_menu_callback(ended(exchange, "released", [b, runtime_runs] {
          if (*runtime_runs) {
            quick_menu_dismissed(b);
          }
        })));
    // Only an answer of exactly 1 counts as the runtime running the menu. Any other value leaves
    // the flag false, so a later release dismisses nothing.
    int answer = call_slot(h, &cef_context_menu_handler_t::run_quick_menu, "run_quick_menu",
                           std::to_string(location.x) + ", " + std::to_string(location.y) + ", " +
                               size_text(size) + " " + std::to_string(edit_state_flags),
                           give(b->browser), give(b->main_frame), &location, &size,
                           edit_state_flags, give(callback.get()));
    *runtime_runs = answer == 1;
    answered(exchange, answer);
  });
}

void quick_menu_command(cef_browser_t* browser, int command_id, std::uint32_t event_flags,
                        std::function<void(int)> on_answer) {
  // A dismissal is attempted after every command, whatever the slot answered.
  menu_event(browser, "quick_menu_command", [=](const std::shared_ptr<BrowserState>& b, auto* h) {
    answer(on_answer,
           call_slot(h, &cef_context_menu_handler_t::on_quick_menu_command, "on_quick_menu_command",
                     std::to_string(command_id) + " " + std::to_string(event_flags),
                     give(b->browser), give(b->main_frame), command_id, event_flags));
    quick_menu_dismissed(b);
  });
}

void accelerator(cef_window_t* window, int command_id, std::function<void(int)> on_answer) {
  // Runs through user_window_action on the window state. With no delegate the accelerator counts
  // as unhandled, and 0 goes back to the test.
  user_window_action(window, "accelerator", [=](const std::shared_ptr<WindowState>& w) {
    int handled = 0;
    if (w->delegate) {
      handled = call_slot(w->delegate.get(), &cef_window_delegate_t::on_accelerator,
                          "on_accelerator", std::to_string(command_id), give(w->self), command_id);
    }
    answer(on_answer, handled);
  });
}

} // namespace cef_sim
