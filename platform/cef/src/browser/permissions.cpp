// Permission prompts and media requests (UI thread). A prompt waits for the runtime's callback
// until it is answered, released unanswered, dismissed by test control or its browser closes.
#include "browser/browser_state.h"
#include "browser/client_handlers.h"
#include "browser/page_events.h"
#include "browser/page_objects.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/posting.h"

#include <map>

namespace cef_engine {
namespace {

// Routes every permission call through with_handler with the client's permission handler getter.
template <class Fn> void with_permission_handler(const BrowserState& b, Fn&& call) {
  with_handler(b, &cef_client_t::get_permission_handler, "get_permission_handler",
               std::forward<Fn>(call));
}

// A prompt still waiting for its answer: the browser it belongs to and its row in
// PageOutcomes::prompts.
struct WaitingPrompt {
  BrowserRef browser;
  // Rows are only appended here, so the index taken when the prompt was shown still names its row.
  std::size_t outcome = 0;
};

// Prompts shown and not settled yet, by id (UI thread).
std::map<std::uint64_t, WaitingPrompt>& waiting_prompts() {
  // Allocated once and never freed, so the map stays usable through static destruction at exit.
  static auto* prompts = new std::map<std::uint64_t, WaitingPrompt>;
  return *prompts;
}

// Settles a waiting prompt with `result`; nothing for one already settled.
void settle_prompt(std::uint64_t id, cef_permission_request_result_t result) {
  // Erasing before recording makes any later answer for the same id, e.g. the release after a
  // dismiss, find nothing and change no outcome.
  auto it = waiting_prompts().find(id);
  if (it == waiting_prompts().end()) {
    return;
  }
  std::size_t index = it->second.outcome;
  waiting_prompts().erase(it);
  change_outcomes([&](PageOutcomes& o) { o.prompts[index].result = result; });
}

// Records DISMISS and tells the runtime; the entry goes first, so the prompt's own callback,
// answering later, settles nothing.
void dismiss(std::uint64_t id) {
  auto it = waiting_prompts().find(id);
  if (it == waiting_prompts().end()) {
    return;
  }
  BrowserRef b = it->second.browser;
  std::size_t index = it->second.outcome;
  waiting_prompts().erase(it);
  change_outcomes([&](PageOutcomes& o) {
    o.prompts[index].result = CEF_PERMISSION_RESULT_DISMISS;
    o.prompts[index].dismissed = true;
  });
  // Called after change_outcomes has returned, since the store's lock must not be held across a
  // call out.
  with_permission_handler(*b, [&](cef_permission_handler_t* h) {
    call_slot(h, &cef_permission_handler_t::on_dismiss_permission_prompt,
              "on_dismiss_permission_prompt", std::to_string(id), give(b->browser), id,
              CEF_PERMISSION_RESULT_DISMISS);
  });
}

void media_granted(const BrowserRef& b, std::size_t index, std::uint32_t granted) {
  bool first = false;
  // Only the first answer is recorded; a later one finds `granted` set and changes nothing.
  change_outcomes([&](PageOutcomes& o) {
    first = !o.media[index].granted.has_value();
    if (first) {
      o.media[index].granted = granted;
    }
  });
  constexpr std::uint32_t kAudio =
      CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE | CEF_MEDIA_PERMISSION_DESKTOP_AUDIO_CAPTURE;
  constexpr std::uint32_t kVideo =
      CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE | CEF_MEDIA_PERMISSION_DESKTOP_VIDEO_CAPTURE;
  // on_media_access_change fires only for a first grant with audio or video, and only while the
  // browser accepts work; e.g. device audio alone gives video 0 and audio 1.
  if (!first || (granted & (kAudio | kVideo)) == 0 || !b->accepts_work()) {
    return;
  }
  int video = (granted & kVideo) != 0 ? 1 : 0;
  int audio = (granted & kAudio) != 0 ? 1 : 0;
  with_display_handler(*b, [&](cef_display_handler_t* h) {
    call_slot(h, &cef_display_handler_t::on_media_access_change, "on_media_access_change",
              std::to_string(video) + " " + std::to_string(audio), give(b->browser), video, audio);
  });
}

} // namespace

// Records the prompt, registers it as waiting and offers it to the runtime; unless the runtime
// answers 1, the default from the page settings settles it at once.
void show_permission_prompt(const BrowserRef& b, std::uint64_t id, const std::string& origin,
                            std::uint32_t permissions) {
  PromptOutcome outcome;
  outcome.browser = b->id;
  outcome.id = id;
  outcome.origin = origin;
  outcome.permissions = permissions;
  std::size_t index = 0;
  change_outcomes([&](PageOutcomes& o) {
    index = o.prompts.size();
    o.prompts.push_back(outcome);
  });
  // Registered before the runtime call so a posted answer finds it.
  waiting_prompts()[id] = {b, index};
  PromptHooks hooks;
  // The hooks may run on any thread, so they only post settle_prompt to the UI thread, which owns
  // waiting_prompts.
  hooks.on_cont = [id](cef_permission_request_result_t result) {
    post_ui([id, result] { settle_prompt(id, result); });
  };
  // A callback let go without an answer settles as IGNORE.
  hooks.on_abandoned = [id] { post_ui([id] { settle_prompt(id, CEF_PERMISSION_RESULT_IGNORE); }); };
  // Kept adopts the maker's reference and drops it when this function returns.
  Kept<cef_permission_prompt_callback_t> callback =
      Kept<cef_permission_prompt_callback_t>::adopt(new_prompt_callback(std::move(hooks)));
  std::u16string text = to_utf16(origin);
  // Borrows `text`'s buffer without a destructor, so `text` must outlive the call.
  cef_string_t origin_value{text.data(), text.size(), nullptr};
  int handled = 0;
  with_permission_handler(*b, [&](cef_permission_handler_t* h) {
    handled = call_slot(h, &cef_permission_handler_t::on_show_permission_prompt,
                        "on_show_permission_prompt", std::to_string(id), give(b->browser), id,
                        &origin_value, permissions, give(callback.get()));
  });
  if (handled == 1) {
    change_outcomes([&](PageOutcomes& o) { o.prompts[index].runtime_handled = true; });
    return; // the callback settles it
  }
  // Unhandled: settled here first, so the IGNORE posted when the callback is let go at return
  // finds nothing waiting.
  settle_prompt(id, page_settings().default_permission);
}

void dismiss_permission_prompt(const BrowserRef& b, std::uint64_t id) {
  auto it = waiting_prompts().find(id);
  // A prompt waiting in another browser is refused like an unknown id.
  if (it == waiting_prompts().end() || it->second.browser != b) {
    record(Finding::BadArgument, "dismiss_prompt", "cef_browser_t",
           "no prompt " + std::to_string(id) + " waits in this browser");
    return;
  }
  dismiss(id);
}

void end_prompts(const BrowserRef& b) {
  // The ids are gathered first because dismiss erases from the map being walked.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, prompt] : waiting_prompts()) {
    if (prompt.browser == b) {
      ids.push_back(id);
    }
  }
  for (std::uint64_t id : ids) {
    dismiss(id);
  }
}

void release_prompts() {
  // Drops every entry without calling the runtime or recording outcomes.
  waiting_prompts().clear();
}

// Shaped like show_permission_prompt, but nothing waits in a map: the outcome's `granted` field is
// what keeps the answer to one.
void request_media_access(const BrowserRef& b, const std::string& origin,
                          std::uint32_t permissions) {
  MediaOutcome outcome;
  outcome.browser = b->id;
  outcome.origin = origin;
  outcome.requested = permissions;
  std::size_t index = 0;
  change_outcomes([&](PageOutcomes& o) {
    index = o.media.size();
    o.media.push_back(outcome);
  });
  MediaHooks hooks;
  hooks.requested = permissions;
  hooks.on_cont = [b, index](std::uint32_t granted) {
    post_ui([b, index, granted] { media_granted(b, index, granted); });
  };
  hooks.on_cancel = [b, index] { post_ui([b, index] { media_granted(b, index, 0); }); };
  Kept<cef_media_access_callback_t> callback =
      Kept<cef_media_access_callback_t>::adopt(new_media_callback(std::move(hooks)));
  std::u16string text = to_utf16(origin);
  cef_string_t origin_value{text.data(), text.size(), nullptr};
  int handled = 0;
  with_permission_handler(*b, [&](cef_permission_handler_t* h) {
    handled = call_slot(h, &cef_permission_handler_t::on_request_media_access_permission,
                        "on_request_media_access_permission", std::to_string(permissions),
                        give(b->browser), give(b->main_frame), &origin_value, permissions,
                        give(callback.get()));
  });
  if (handled == 1) {
    change_outcomes([&](PageOutcomes& o) { o.media[index].runtime_handled = true; });
    return;
  }
  // An unhandled request is denied with 0, so the display handler hears nothing.
  media_granted(b, index, 0);
}

} // namespace cef_engine
