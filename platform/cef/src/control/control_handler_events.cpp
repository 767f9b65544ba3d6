// Test control's engine-driven events for the handler slots the simulation never calls on its
// own: display handler notifications and a few request handler ones, each run on the UI thread
// as the engine would, with the runtime's answer handed back.
#include "browser/client_handlers.h"
#include "cef_sim/control.h"
#include "control/browser_action.h"
#include "core/engine_strings.h"
#include "core/geometry.h"
#include "core/kept.h"

#include <string>

namespace cef_sim {

using namespace cef_engine;

namespace {

// Hands the slot's answer back on the UI thread, when the test asked for it.
void answer(const std::function<void(int)>& on_answer, int value) {
  if (on_answer) {
    on_answer(value);
  }
}

// Runs `call` with the browser's display handler as an engine event.
template <class Fn> void display_event(cef_browser_t* browser, const char* action, Fn call) {
  post_browser_event(browser, action, BrowserEvent::Engine, [call](const auto& b) {
    with_display_handler(*b, [&](cef_display_handler_t* h) { call(*b, h); });
  });
}

template <class Fn> void request_event(cef_browser_t* browser, const char* action, Fn call) {
  post_browser_event(browser, action, BrowserEvent::Engine, [call](const auto& b) {
    with_request_handler(*b, [&](cef_request_handler_t* h) { call(*b, h); });
  });
}

} // namespace

void console_message(cef_browser_t* browser, cef_log_severity_t level, const std::string& message,
                     const std::string& source, int line, std::function<void(int)> on_answer) {
  display_event(browser, "console_message", [=](const BrowserState& b, auto* h) {
    std::u16string text = to_utf16(message);
    std::u16string from = to_utf16(source);
    cef_string_t text_value{text.data(), text.size(), nullptr};
    cef_string_t source_value{from.data(), from.size(), nullptr};
    answer(on_answer, call_slot(h, &cef_display_handler_t::on_console_message, "on_console_message",
                                message, give(b.browser), level, &text_value, &source_value, line));
  });
}

void fullscreen_change(cef_browser_t* browser, bool fullscreen) {
  display_event(browser, "fullscreen_change", [=](const BrowserState& b, auto* h) {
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
    cef_string_utf16_clear(&value);
    answer(on_answer, handled);
  });
}

void cursor_change(cef_browser_t* browser, int cursor_type, std::function<void(int)> on_answer) {
  display_event(browser, "cursor_change", [=](const BrowserState& b, auto* h) {
    answer(on_answer,
           call_slot(h, &cef_display_handler_t::on_cursor_change, "on_cursor_change",
                     std::to_string(cursor_type), give(b.browser), nullptr, cursor_type));
  });
}

void auto_resize(cef_browser_t* browser, cef_size_t size, std::function<void(int)> on_answer) {
  display_event(browser, "auto_resize", [=](const BrowserState& b, auto* h) {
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
    answer(on_answer, call_slot(h, &cef_request_handler_t::on_open_urlfrom_tab,
                                "on_open_urlfrom_tab", url, give(b.browser), give(b.main_frame),
                                &target_value, disposition, user_gesture ? 1 : 0));
  });
}

void renderer_responsive(cef_browser_t* browser) {
  request_event(browser, "renderer_responsive", [](const BrowserState& b, auto* h) {
    call_slot(h, &cef_request_handler_t::on_render_process_responsive,
              "on_render_process_responsive", {}, give(b.browser));
  });
}

} // namespace cef_sim
