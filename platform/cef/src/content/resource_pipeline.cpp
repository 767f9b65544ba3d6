// The resource pipeline's entry points and a request's end: starting a job, failing and
// finishing it, the cancel passes, and asking on_before_browse.
#include "content/resource_pipeline.h"

#include "browser/client_handlers.h"
#include "content/request_context.h"
#include "content/request_job.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/event_log.h"
#include "core/posting.h"
#include "core/process_steps.h"

#include <lib/url.h>

#include <algorithm>

namespace cef_engine {
namespace pipeline {

// A second fail, or a fail after finish, does nothing.
void Job::fail(int code, bool abort) {
  if (finished) {
    return;
  }
  // Only an abort calls the handler's cancel; other failures just release the handler.
  if (abort && rh) {
    call_slot(rh.get(), &cef_resource_handler_t::cancel, "cancel", {});
  }
  if (rrh) {
    // on_resource_load_complete needs a response, so a failure before headers gets an empty one
    // with its own log.
    if (!response) {
      log = std::make_shared<ResponseLog>();
      response = Kept<cef_response_t>::adopt(new_response_object(log));
    }
    // ERR_ABORTED maps to UR_CANCELED and every other code to UR_FAILED.
    cef_urlrequest_status_t status = code == ERR_ABORTED ? UR_CANCELED : UR_FAILED;
    call_slot(rrh.get(), &cef_resource_request_handler_t::on_resource_load_complete,
              "on_resource_load_complete", std::to_string(code), give(b->browser),
              give(frame.get()), give(request.get()), give(response.get()), status,
              static_cast<std::int64_t>(body.size()));
  }
  update_record([&](RequestLogEntry& r) {
    r.error = code;
    r.complete = true;
  });
  FetchResult result;
  result.error = code;
  result.error_text = code == ERR_ABORTED ? "aborted" : "failed";
  result.url = final_url;
  result.stopped = refused;
  finish(std::move(result));
}

void Job::finish(FetchResult result) {
  // Marked finished and the token bumped before anything is released, so posted steps that run
  // later find the job finished.
  finished = true;
  ++token;
  rh.reset();
  rrh.reset();
  response.reset();
  request.reset();
  frame.reset();
  std::erase(live_jobs(), shared_from_this());
  // done is moved out first, so the answer runs at most once.
  if (FetchDone answer = std::move(done)) {
    answer(std::move(result)); // on the I/O thread, where the request ends
  }
}

namespace {

// Aborts every live job `match` picks (I/O thread): the handler's cancel, then release.
void abort_jobs(const std::function<bool(const Job&)>& match) {
  // Matches are collected before any fail, because fail erases from live_jobs and would disturb
  // the loop.
  std::vector<std::shared_ptr<Job>> chosen;
  for (const auto& job : live_jobs()) {
    if (match(*job)) {
      chosen.push_back(job);
    }
  }
  for (const auto& job : chosen) {
    job->done = nullptr; // the navigation that wanted it has moved on
    job->fail(ERR_ABORTED, true);
  }
}

} // namespace
} // namespace pipeline

using pipeline::abort_jobs;
using pipeline::Job;
using pipeline::live_jobs;
using pipeline::post_io;

// Runs on the caller's thread. The browser and frame checks happen here, but the job joins
// live_jobs and starts only on I/O.
void start_fetch(const FrameRef& frame, RequestData request, FetchDone done, FetchOptions options) {
  BrowserRef b = frame->browser.lock();
  if (!b) {
    return;
  }
  {
    MutexLock lock(b->mutex);
    if (b->life != Life::Open) {
      return; // a closing browser starts nothing new
    }
  }
  auto job = std::make_shared<Job>();
  job->b = b;
  job->f = frame;
  // A null result means the frame object is gone, and nothing starts.
  job->frame = Kept<cef_frame_t>::add(frame->self);
  if (!job->frame) {
    return; // a removed frame starts nothing
  }
  job->data = std::move(request);
  job->done = std::move(done);
  job->options = options;
  // The record's slot is reserved now, and its index lets update_record fill it in later.
  if (records_kept()) {
    MutexLock lock(b->mutex);
    job->record_index = b->requests.size();
    RequestLogEntry r;
    r.url = job->data.url;
    r.method = job->data.method;
    r.is_navigation = job->data.is_navigation;
    b->requests.push_back(std::move(r));
  }
  post_io([job] {
    live_jobs().push_back(job);
    job->start();
  });
}

void cancel_frame_requests(const FrameRef& frame) {
  // Downloads survive frame and document cancels; only cancel_browser_requests aborts them.
  post_io(
      [frame] { abort_jobs([&](const Job& j) { return j.f == frame && !j.data.is_download; }); });
}

void cancel_document_requests(const BrowserRef& browser) {
  post_io([browser] {
    abort_jobs([&](const Job& j) { return j.b == browser && !j.data.is_download; });
  });
}

void cancel_browser_requests(const BrowserRef& browser, std::function<void()> then) {
  // then goes back to the UI thread after the aborts. If posting to I/O fails, it runs at once on
  // this thread.
  bool posted = post_io([browser, then] {
    abort_jobs([&](const Job& j) { return j.b == browser; });
    if (then) {
      post_ui(then);
    }
  });
  if (!posted && then) {
    then();
  }
}

// A shutdown step: every job is marked finished and released without calling any handler or done.
void drop_all_requests() {
  std::vector<std::shared_ptr<Job>> jobs = std::exchange(live_jobs(), {});
  for (const auto& job : jobs) {
    job->finished = true;
    job->done = nullptr;
    job->rh.reset();
    job->rrh.reset();
    job->response.reset();
    job->request.reset();
    job->frame.reset();
  }
}

namespace {
const ProcessStep drop_requests_step(ShutdownStep::DropRequests, &drop_all_requests);
// Hands the entry points to the request hooks during static initialization; the comma expression
// only forces the call.
const bool installed =
    (install_request_hooks({&start_fetch, &cancel_frame_requests, &cancel_document_requests,
                            &cancel_browser_requests}),
     true);
} // namespace

} // namespace cef_engine
