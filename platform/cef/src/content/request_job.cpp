// A request job's start: on_before_resource_load, the choice of handler and opening it.
#include "content/request_job.h"

#include "browser/client_handlers.h"
#include "content/request_context.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/event_log.h"
#include "core/posting.h"

#include <lib/url.h>

#include <algorithm>

namespace cef_engine::pipeline {

// Any text/ type counts, but JSON and JavaScript must match exactly. "application/json;
// charset=utf-8" is therefore not text, while "text/html; charset=utf-8" is.
bool is_text_type(std::string_view mime_type) {
  return mime_type.starts_with("text/") || mime_type == "application/json" ||
         mime_type == "application/javascript";
}

// Passes on post_engine_work's answer. cancel_browser_requests treats false as "not posted" and
// runs its follow-up itself.
bool post_io(std::function<void()> work) {
  return post_engine_work(Target::Io, std::move(work));
}

// Never freed. Only the I/O thread, or shutdown after it stopped, touches the list, so it has no
// lock.
std::vector<std::shared_ptr<Job>>& live_jobs() {
  static auto* jobs = new std::vector<std::shared_ptr<Job>>;
  return *jobs;
}

// An index past the end of the browser's request list is ignored rather than written.
void Job::update_record(const std::function<void(RequestLogEntry&)>& change) {
  MutexLock lock(b->mutex);
  if (record_index && *record_index < b->requests.size()) {
    change(b->requests[*record_index]);
  }
}

cef_callback_t* Job::step_callback(std::function<void(Job&)> on_cont, bool abandoned_fails) {
  // The callback holds only a weak reference, so an answer after the job is gone does nothing.
  std::weak_ptr<Job> weak = weak_from_this();
  // The step takes a fresh token. Any later step, restart or finish bumps it, and after that this
  // callback's answer is ignored.
  std::uint64_t step = ++token;
  auto resume = [weak, step](std::function<void(Job&)> fn) {
    post_io([weak, step, fn = std::move(fn)] {
      std::shared_ptr<Job> job = weak.lock();
      // A step runs only if the job lives, is unfinished, is still at this step and still waits. A
      // second answer to the same callback finds wait None and is dropped.
      if (job && !job->finished && job->token == step && job->wait != Wait::None) {
        job->wait = Wait::None;
        fn(*job);
      }
    });
  };
  CallbackHooks hooks;
  hooks.on_cont = [resume, on_cont] { resume(on_cont); };
  // Cancel fails the request as an abort, which also calls the resource handler's cancel.
  hooks.on_cancel = [resume] { resume([](Job& j) { j.fail(ERR_ABORTED, true); }); };
  if (abandoned_fails) {
    hooks.on_abandoned = hooks.on_cancel;
  } else {
    hooks.on_abandoned = [resume] {
      resume([](Job& j) {
        record(Note::AbandonedRequest, "resource handler", "cef_callback_t",
               "callback released unanswered: the request waits");
        j.wait = Wait::Open; // still waiting, until its frame navigates or the browser closes
      });
    };
  }
  return new_callback_object(std::move(hooks));
}

void Job::start() {
  bool open_browser = false;
  {
    MutexLock lock(b->mutex);
    open_browser = b->life == Life::Open;
  }
  if (!open_browser) {
    // Its close has begun: the cancel pass may already be over and the runtime's objects on
    // their way out, so the runtime hears nothing of it and nobody waits for it.
    update_record([](RequestLogEntry& r) {
      r.error = ERR_ABORTED;
      r.complete = true;
    });
    // With done cleared, finish answers nobody.
    done = nullptr;
    finish({});
    return;
  }
  request = Kept<cef_request_t>::adopt(new_request_object(data));
  final_url = data.url;
  int disable_default = 0;
  with_request_handler(*b, [&](cef_request_handler_t* h) {
    std::u16string initiator = to_utf16(data.initiator);
    cef_string_t initiator_text{initiator.data(), initiator.size(), nullptr};
    rrh = Held<cef_resource_request_handler_t>::take_over(
        call_slot(h, &cef_request_handler_t::get_resource_request_handler,
                  "get_resource_request_handler", data.url, give(b->browser), give(frame.get()),
                  give(request.get()), data.is_navigation ? 1 : 0, data.is_download ? 1 : 0,
                  &initiator_text, &disable_default),
        "get_resource_request_handler");
  });
  // With no request handler, either because there is no client handler or because it answered
  // null, before-load is skipped and the resource handler is chosen at once.
  if (!rrh) {
    choose_handler();
    return;
  }
  // The filter is taken over only so that its reference is released at the end of this statement.
  Held<cef_cookie_access_filter_t>::take_over(
      call_slot(rrh.get(), &cef_resource_request_handler_t::get_cookie_access_filter,
                "get_cookie_access_filter", {}, give(b->browser), give(frame.get()),
                give(request.get())),
      "get_cookie_access_filter");
  // abandoned_fails is true: a before-load callback released unanswered fails the request instead
  // of leaving it waiting.
  Kept<cef_callback_t> callback =
      Kept<cef_callback_t>::adopt(step_callback([](Job& j) { j.choose_handler(); }, true));
  // Set before the call, because the runtime may answer the callback on another thread before the
  // call returns, and the posted step checks wait.
  wait = Wait::BeforeLoad;
  cef_return_value_t answer =
      call_slot(rrh.get(), &cef_resource_request_handler_t::on_before_resource_load,
                "on_before_resource_load", {}, give(b->browser), give(frame.get()),
                give(request.get()), give(callback.get()));
  if (answer == RV_CONTINUE_ASYNC) {
    return; // cont or cancel, from any thread, goes on
  }
  wait = Wait::None;
  ++token; // the callback the slot released belongs to no step any more
  // Only the engine's reference to the callback goes. An answer already posted is voided by the
  // token bump above.
  callback.reset();
  if (answer == RV_CONTINUE) {
    choose_handler();
  } else {
    // RV_CANCEL or any other value fails as ERR_ABORTED, but abort is false, so the resource
    // handler's cancel is not called.
    fail(ERR_ABORTED, false);
  }
}

void Job::choose_handler() {
  std::string route = "handler";
  if (rrh) {
    rh = Held<cef_resource_handler_t>::take_over(
        call_slot(rrh.get(), &cef_resource_request_handler_t::get_resource_handler,
                  "get_resource_handler", {}, give(b->browser), give(frame.get()),
                  give(request.get())),
        "get_resource_handler");
  }
  // After a redirect or restart, start has already copied the new data.url into final_url.
  auto url = sigmo::Url::parse(final_url);
  // A resource handler from the request handler wins. The context's factory is tried only without
  // one, and a URL that does not parse skips factories entirely.
  if (!rh && url) {
    route = "factory";
    if (SharedFactory factory =
            find_factory(b->context.get(), url.value().scheme(), url.value().host())) {
      std::u16string scheme = to_utf16(url.value().scheme());
      cef_string_t scheme_text{scheme.data(), scheme.size(), nullptr};
      rh = Held<cef_resource_handler_t>::take_over(
          call_slot(factory->get(), &cef_scheme_handler_factory_t::create, "create",
                    url.value().scheme(), give(b->browser), give(frame.get()), &scheme_text,
                    give(request.get())),
          "create");
    }
  }
  // With pass_through and no handler, the request is handed back as a pass-through result and
  // recorded as complete.
  if (!rh && options.pass_through) {
    update_record([](RequestLogEntry& r) {
      r.route = "browser";
      r.complete = true;
    });
    FetchResult result;
    result.url = final_url;
    result.pass_through = true;
    finish(std::move(result));
    return;
  }
  if (!rh) {
    update_record([](RequestLogEntry& r) { r.route = "backend"; });
    wait = Wait::Own;
    std::weak_ptr<Job> weak = weak_from_this();
    std::uint64_t step = ++token;
    // The backend's reply is posted back to I/O. Unlike step_callback, only a live, unfinished job
    // at the same token is required, so a cancel or finish in between discards the reply.
    content_backend().load_own(b, data, [weak, step](OwnAnswer answer) {
      post_io([weak, step, answer = std::move(answer)]() mutable {
        std::shared_ptr<Job> job = weak.lock();
        if (job && !job->finished && job->token == step) {
          job->wait = Wait::None;
          job->own_answer(std::move(answer));
        }
      });
    });
    return;
  }
  update_record([&](RequestLogEntry& r) { r.route = route; });
  if (data.body_incomplete) {
    fail(ERR_FAILED, false); // never opened: served another body, the handler would act wrongly
    return;
  }
  open();
}

void Job::open() {
  int handle = 0;
  Kept<cef_callback_t> callback =
      Kept<cef_callback_t>::adopt(step_callback([](Job& j) { j.headers_now(); }, false));
  wait = Wait::Open;
  int answer = call_slot(rh.get(), &cef_resource_handler_t::open, "open", {}, give(request.get()),
                         &handle, give(callback.get()));
  // Answer 1 with handle 0 waits for the callback, and 1 with handle 1 goes straight to headers.
  // Answer 0 with handle 1 fails, and 0 with handle 0 falls back to process_request.
  if (answer == 1 && handle == 0) {
    return; // waits for cont or cancel
  }
  wait = Wait::None;
  ++token;
  callback.reset();
  if (answer == 1) {
    headers_now();
    return;
  }
  if (handle == 1) {
    fail(ERR_FAILED, false);
    return;
  }
  // A second callback with its own step. A process_request answer of 1 waits for it; anything else
  // aborts.
  Kept<cef_callback_t> process =
      Kept<cef_callback_t>::adopt(step_callback([](Job& j) { j.headers_now(); }, false));
  wait = Wait::Open;
  int processing = call_slot(rh.get(), &cef_resource_handler_t::process_request, "process_request",
                             {}, give(request.get()), give(process.get()));
  if (processing == 1) {
    return;
  }
  wait = Wait::None;
  ++token;
  fail(ERR_ABORTED, false);
}

} // namespace cef_engine::pipeline
