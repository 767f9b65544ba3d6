// A request job's response: headers, the body read from the resource handler or the backend's
// own answer, and redirects.
#include "content/request_job.h"

#include "browser/client_handlers.h"
#include "browser/navigation.h"
#include "content/request_context.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/event_log.h"
#include "core/mutex.h"
#include "core/posting.h"

#include <lib/url.h>

#include <algorithm>
#include <memory>

namespace cef_engine::pipeline {
namespace {

// Empty payload for the skip and read callback objects, whose tables hold only the base.
struct NoData : Payload {};
constexpr cef_resource_skip_callback_t kSkipCallbackTable = {{}};
constexpr cef_resource_read_callback_t kReadCallbackTable = {{}};

} // namespace

void Job::headers_now() {
  // A fresh log that the response object writes into. What the handler sets through
  // get_response_headers is read back from it under its mutex.
  log = std::make_shared<ResponseLog>();
  response = Kept<cef_response_t>::adopt(new_response_object(log));
  std::int64_t length = 0;
  cef_string_t redirect_url{};
  call_slot(rh.get(), &cef_resource_handler_t::get_response_headers, "get_response_headers", {},
            give(response.get()), &length, &redirect_url);
  std::string redirect_to = read_utf8(&redirect_url);
  // Frees whatever string the handler wrote into redirect_url.
  cef_string_utf16_clear(&redirect_url);
  int status = 0;
  std::string mime_type;
  std::vector<std::string> calls;
  {
    MutexLock lock(log->mutex);
    status = log->status;
    mime_type = log->mime_type;
    calls = log->calls;
  }
  update_record([&](RequestLogEntry& r) {
    r.response_calls = std::move(calls);
    r.status = status;
    r.mime_type = mime_type;
  });
  // A non-empty redirect URL wins over status and length.
  if (!redirect_to.empty()) {
    redirect(std::move(redirect_to));
    return;
  }
  // A status still 0 after get_response_headers fails the request.
  if (status == 0) {
    fail(ERR_FAILED, false);
    return;
  }
  read_body(length);
}

void Job::read_body(std::int64_t length) {
  // data.skip is the byte count to skip first. A refused or short skip fails rather than serving a
  // shifted body: skip 100 with 60 skipped fails.
  if (data.skip) {
    std::int64_t skipped = 0;
    Kept<cef_resource_skip_callback_t> skip_callback = Kept<cef_resource_skip_callback_t>::adopt(
        make_object("cef_resource_skip_callback_t", kSkipCallbackTable, NoData{}, Owner::Engine));
    int answer = call_slot(rh.get(), &cef_resource_handler_t::skip, "skip", {}, *data.skip,
                           &skipped, give(skip_callback.get()));
    if (answer != 1 || skipped != *data.skip) {
      fail(ERR_FAILED, false);
      return;
    }
  }
  // A read_size below 1 is raised to 1, so the buffer and each read ask for at least one byte.
  int size = std::max(1, content_settings().read_size);
  // Not zeroed: the handler writes what it answers, and only that much is read.
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size)]);
  // A negative length reads until the handler answers 0. Otherwise reading stops once length bytes
  // are gathered: length 10 with read_size 4 reads 4, 4, 4, and the body is trimmed to 10 below.
  while (length < 0 || static_cast<std::int64_t>(body.size()) < length) {
    int n = 0;
    Kept<cef_resource_read_callback_t> read_callback = Kept<cef_resource_read_callback_t>::adopt(
        make_object("cef_resource_read_callback_t", kReadCallbackTable, NoData{}, Owner::Engine));
    int answer = call_slot(rh.get(), &cef_resource_handler_t::read, "read", std::to_string(size),
                           buffer.get(), size, &n, give(read_callback.get()));
    // Answer 0 ends the body. A negative n with it is an error code passed to fail, and n 0 is a
    // normal end.
    if (answer == 0) {
      if (n < 0) {
        fail(n, false);
        return;
      }
      break;
    }
    // Answer 1 must come with 1 to size bytes. Anything else is recorded as a bad argument and
    // fails the request.
    if (n < 1 || n > size) {
      record(Finding::BadArgument, "read", "cef_resource_handler_t",
             "answered 1 with " + std::to_string(n) + " bytes of " + std::to_string(size));
      fail(ERR_FAILED, false);
      return;
    }
    body.append(buffer.get(), static_cast<std::size_t>(n));
  }
  if (length >= 0 && static_cast<std::int64_t>(body.size()) > length) {
    body.resize(static_cast<std::size_t>(length));
  }
  respond();
}

void Job::own_answer(OwnAnswer answer) {
  // hold leaves the job waiting with no further step; only a cancel pass or shutdown ends it.
  if (answer.hold) {
    wait = Wait::Own; // until the frame navigates again or the browser closes
    return;
  }
  // For an unknown scheme the request handler gets on_protocol_execution. Its allow only logs an
  // outside launch, and the request still fails below.
  if (answer.error == ERR_UNKNOWN_URL_SCHEME && rrh) {
    int allow = 0;
    call_slot(rrh.get(), &cef_resource_request_handler_t::on_protocol_execution,
              "on_protocol_execution", {}, give(b->browser), give(frame.get()), give(request.get()),
              &allow);
    if (allow != 0) {
      log_call("outside launch", final_url);
    }
  }
  if (answer.error != 0) {
    fail(answer.error, false);
    return;
  }
  // The log is filled before the response object is made over it.
  log = std::make_shared<ResponseLog>();
  {
    MutexLock lock(log->mutex);
    log->status = answer.status;
    log->mime_type = answer.mime_type;
    log->headers = answer.headers;
  }
  response = Kept<cef_response_t>::adopt(new_response_object(log));
  update_record([&](RequestLogEntry& r) {
    r.status = answer.status;
    r.mime_type = answer.mime_type;
  });
  body = std::move(answer.body);
  respond();
}

void Job::respond() {
  // on_resource_response may restart the request once. Handlers and body are dropped and start
  // runs again from data.url, and restarted prevents a second restart.
  if (rrh && !restarted) {
    int again = call_slot(rrh.get(), &cef_resource_request_handler_t::on_resource_response,
                          "on_resource_response", {}, give(b->browser), give(frame.get()),
                          give(request.get()), give(response.get()));
    if (again != 0) {
      restarted = true;
      rh.reset();
      rrh.reset();
      body.clear();
      start();
      return;
    }
  }
  if (rrh) {
    Held<cef_response_filter_t>::take_over(
        call_slot(rrh.get(), &cef_resource_request_handler_t::get_resource_response_filter,
                  "get_resource_response_filter", {}, give(b->browser), give(frame.get()),
                  give(request.get()), give(response.get())),
        "get_resource_response_filter");
    call_slot(rrh.get(), &cef_resource_request_handler_t::on_resource_load_complete,
              "on_resource_load_complete", "UR_SUCCESS", give(b->browser), give(frame.get()),
              give(request.get()), give(response.get()), UR_SUCCESS,
              static_cast<std::int64_t>(body.size()));
  }
  // Status, type and headers come from the log, whether the handler or own_answer filled it.
  FetchResult result;
  result.url = final_url;
  {
    MutexLock lock(log->mutex);
    result.status = log->status;
    result.mime_type = log->mime_type;
    result.headers = log->headers;
  }
  result.body = body;
  // Fields are built only when the event log is wanted, since text can carry the whole body.
  if (event_log_wanted()) {
    EventFields fields = {{"browser", b->id},
                          {"url", result.url},
                          {"navigation", data.is_navigation},
                          {"status", result.status},
                          {"mime_type", result.mime_type},
                          {"headers", result.headers},
                          {"bytes", result.body.size()}};
    if (is_text_type(result.mime_type)) {
      fields["text"] = result.body; // the log replaces ill-formed UTF-8
    }
    log_event("response", std::move(fields));
  }
  update_record([&](RequestLogEntry& r) {
    r.body = body;
    r.complete = true;
  });
  finish(std::move(result));
}

void Job::redirect(std::string new_url) {
  // The request handler may rewrite the target through `out`, and whatever it leaves there is
  // used.
  if (rrh) {
    std::u16string target = to_utf16(new_url);
    cef_string_t out{};
    write_string(&out, target);
    call_slot(rrh.get(), &cef_resource_request_handler_t::on_resource_redirect,
              "on_resource_redirect", new_url, give(b->browser), give(frame.get()),
              give(request.get()), give(response.get()), &out);
    new_url = read_utf8(&out);
    cef_string_utf16_clear(&out);
  }
  // The count rises before the check, so with kMaxRedirects at 20 the 21st redirect fails.
  if (++redirects > kMaxRedirects) {
    fail(ERR_FAILED, false);
    return;
  }
  auto base = sigmo::Url::parse(final_url);
  // Relative targets resolve against final_url. If final_url does not parse, only an absolute
  // target resolves.
  auto resolved = base ? sigmo::Url::parse(new_url, &base.value()) : sigmo::Url::parse(new_url);
  if (!resolved) {
    fail(ERR_FAILED, false);
    return;
  }
  std::string next = resolved.value().href();
  // Without follow_redirects, the resolved URL goes back to the caller and the job ends.
  if (!options.follow_redirects) {
    answer_redirect(std::move(next));
    return;
  }
  // Drops the handlers and response, points data at the new URL and starts over. The token bump
  // voids callbacks from the old run.
  auto continue_at = [self = shared_from_this(), next] {
    self->rh.reset();
    self->rrh.reset();
    self->response.reset();
    self->data.url = next;
    self->token++;
    self->start();
  };
  // A redirect that is not a navigation continues at once, without on_before_browse.
  if (!data.is_navigation) {
    continue_at();
    return;
  }
  // A navigation's redirect goes back to on_before_browse on the UI thread. The resource
  // handler is done; the request handler waits, so a refusal still reaches it.
  rh.reset();
  wait = Wait::Own;
  // A cancel or finish while the UI thread decides bumps the token and voids this answer.
  std::uint64_t step = ++token;
  post_ui([self = shared_from_this(), next, step, continue_at, frame_object = frame] {
    // The redirected request is a copy of data with the new URL; data itself changes only in
    // continue_at.
    Kept<cef_request_t> redirected = Kept<cef_request_t>::adopt(new_request_object([&] {
      RequestData d = self->data;
      d.url = next;
      return d;
    }()));
    bool allowed = browse_allowed(self->b, frame_object.get(), redirected.get(), false, true);
    post_io([self, step, allowed, continue_at] {
      if (self->finished || self->token != step) {
        return;
      }
      self->wait = Wait::None;
      if (allowed) {
        continue_at();
      } else {
        // refused makes fail's result report the request as stopped.
        self->refused = true;
        self->fail(ERR_ABORTED, false);
      }
    });
  });
}

// The backend's browser follows the redirect itself: the handlers are done with this request.
void Job::answer_redirect(std::string next) {
  // redirect is reached only from headers_now, which made log, so log is set here.
  FetchResult result;
  result.url = final_url;
  result.redirect_to = std::move(next);
  {
    MutexLock lock(log->mutex);
    result.status = log->status;
    result.headers = log->headers;
  }
  if (rrh) {
    // Reported as success with zero bytes, because a redirect's body is never read.
    call_slot(rrh.get(), &cef_resource_request_handler_t::on_resource_load_complete,
              "on_resource_load_complete", "UR_SUCCESS", give(b->browser), give(frame.get()),
              give(request.get()), give(response.get()), UR_SUCCESS, std::int64_t{0});
  }
  update_record([](RequestLogEntry& r) { r.complete = true; });
  finish(std::move(result));
}

} // namespace cef_engine::pipeline
