// One Job per request. A job lives on the I/O thread: every step runs there, callbacks the
// runtime answers from any thread post their step back there, and a job's token tells a
// callback of an earlier step (or an earlier job run) from the one it waits for.
#include "content/resource_pipeline.h"

#include "browser/client_handlers.h"
#include "content/request_context.h"
#include "control/control_state.h"
#include "control/event_log.h"
#include "core/engine.h"
#include "core/engine_strings.h"
#include "core/posting.h"

#include <lib/url.h>

#include <algorithm>

namespace cef_engine {
namespace {

constexpr int kMaxRedirects = 20;

struct NoData : Payload {};
constexpr cef_resource_skip_callback_t kSkipCallbackTable = {{}};
constexpr cef_resource_read_callback_t kReadCallbackTable = {{}};

// Whether the event log carries a response's body as text.
bool is_text_type(std::string_view mime_type) {
  return mime_type.starts_with("text/") || mime_type == "application/json" ||
         mime_type == "application/javascript";
}

bool post_io(std::function<void()> work) {
  return post_engine_work(Target::Io, std::move(work));
}

enum class Wait { None, BeforeLoad, Open, Own };

struct Job : std::enable_shared_from_this<Job> {
  BrowserRef b;
  FrameRef f;
  Kept<cef_frame_t> frame; // the frame object outlives a frame removed while the job runs
  RequestData data;
  FetchDone done;
  FetchOptions options;
  Kept<cef_request_t> request;
  Held<cef_resource_request_handler_t> rrh;
  Held<cef_resource_handler_t> rh;
  std::shared_ptr<ResponseLog> log;
  Kept<cef_response_t> response;
  Wait wait = Wait::None;
  std::uint64_t token = 0;
  bool finished = false;
  bool restarted = false;
  bool refused = false; // on_before_browse refused its redirect
  int redirects = 0;
  std::optional<std::size_t> record_index; // none: records are not kept
  std::string body;
  std::string final_url;

  void start();
  void before_load_done();
  void choose_handler();
  void open();
  void headers_now();
  void own_answer(OwnAnswer answer);
  void read_body(std::int64_t length);
  void respond();
  void redirect(std::string new_url);
  void answer_redirect(std::string next);
  void fail(int code, bool abort);
  void finish(FetchResult result);
  void update_record(const std::function<void(cef_sim::RequestRecord&)>& change);
  // A callback for the step now waiting: its answer runs `on_cont` on I/O, `cancel` fails the
  // request, and an unanswered release does `on_abandoned`.
  cef_callback_t* step_callback(std::function<void(Job&)> on_cont, bool abandoned_fails);
};

// Every job not finished yet. Touched on the I/O thread only (and by shutdown once it stopped).
std::vector<std::shared_ptr<Job>>& live_jobs() {
  static auto* jobs = new std::vector<std::shared_ptr<Job>>;
  return *jobs;
}

void Job::update_record(const std::function<void(cef_sim::RequestRecord&)>& change) {
  MutexLock lock(b->mutex);
  if (record_index && *record_index < b->requests.size()) {
    change(b->requests[*record_index]);
  }
}

cef_callback_t* Job::step_callback(std::function<void(Job&)> on_cont, bool abandoned_fails) {
  std::weak_ptr<Job> weak = weak_from_this();
  std::uint64_t step = ++token;
  auto resume = [weak, step](std::function<void(Job&)> fn) {
    post_io([weak, step, fn = std::move(fn)] {
      std::shared_ptr<Job> job = weak.lock();
      if (job && !job->finished && job->token == step && job->wait != Wait::None) {
        job->wait = Wait::None;
        fn(*job);
      }
    });
  };
  CallbackHooks hooks;
  hooks.on_cont = [resume, on_cont] { resume(on_cont); };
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
    update_record([](cef_sim::RequestRecord& r) {
      r.error = ERR_ABORTED;
      r.complete = true;
    });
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
  if (!rrh) {
    choose_handler();
    return;
  }
  Held<cef_cookie_access_filter_t>::take_over(
      call_slot(rrh.get(), &cef_resource_request_handler_t::get_cookie_access_filter,
                "get_cookie_access_filter", {}, give(b->browser), give(frame.get()),
                give(request.get())),
      "get_cookie_access_filter");
  Kept<cef_callback_t> callback =
      Kept<cef_callback_t>::adopt(step_callback([](Job& j) { j.choose_handler(); }, true));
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
  callback.reset();
  if (answer == RV_CONTINUE) {
    choose_handler();
  } else {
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
  auto url = sigmo::Url::parse(final_url);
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
  if (!rh && options.pass_through) {
    update_record([](cef_sim::RequestRecord& r) {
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
    update_record([](cef_sim::RequestRecord& r) { r.route = "backend"; });
    wait = Wait::Own;
    std::weak_ptr<Job> weak = weak_from_this();
    std::uint64_t step = ++token;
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
  update_record([&](cef_sim::RequestRecord& r) { r.route = route; });
  open();
}

void Job::open() {
  int handle = 0;
  Kept<cef_callback_t> callback =
      Kept<cef_callback_t>::adopt(step_callback([](Job& j) { j.headers_now(); }, false));
  wait = Wait::Open;
  int answer = call_slot(rh.get(), &cef_resource_handler_t::open, "open", {}, give(request.get()),
                         &handle, give(callback.get()));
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

void Job::headers_now() {
  log = std::make_shared<ResponseLog>();
  response = Kept<cef_response_t>::adopt(new_response_object(log));
  std::int64_t length = 0;
  cef_string_t redirect_url{};
  call_slot(rh.get(), &cef_resource_handler_t::get_response_headers, "get_response_headers", {},
            give(response.get()), &length, &redirect_url);
  std::string redirect_to = read_utf8(&redirect_url);
  cef_string_utf16_clear(&redirect_url);
  int status = 0;
  {
    std::lock_guard lock(log->mutex);
    status = log->status;
    update_record([&](cef_sim::RequestRecord& r) {
      r.response_calls = log->calls;
      r.status = log->status;
      r.mime_type = log->mime_type;
    });
  }
  if (!redirect_to.empty()) {
    redirect(std::move(redirect_to));
    return;
  }
  if (status == 0) {
    fail(ERR_FAILED, false);
    return;
  }
  read_body(length);
}

void Job::read_body(std::int64_t length) {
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
  int size = std::max(1, content_settings().read_size);
  std::vector<char> buffer(static_cast<std::size_t>(size));
  while (length < 0 || static_cast<std::int64_t>(body.size()) < length) {
    int n = 0;
    Kept<cef_resource_read_callback_t> read_callback = Kept<cef_resource_read_callback_t>::adopt(
        make_object("cef_resource_read_callback_t", kReadCallbackTable, NoData{}, Owner::Engine));
    int answer = call_slot(rh.get(), &cef_resource_handler_t::read, "read", std::to_string(size),
                           buffer.data(), size, &n, give(read_callback.get()));
    if (answer == 0) {
      if (n < 0) {
        fail(n, false);
        return;
      }
      break;
    }
    if (n < 1 || n > size) {
      record(Finding::BadArgument, "read", "cef_resource_handler_t",
             "answered 1 with " + std::to_string(n) + " bytes of " + std::to_string(size));
      fail(ERR_FAILED, false);
      return;
    }
    body.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (length >= 0 && static_cast<std::int64_t>(body.size()) > length) {
    body.resize(static_cast<std::size_t>(length));
  }
  respond();
}

void Job::own_answer(OwnAnswer answer) {
  if (answer.hold) {
    wait = Wait::Own; // until the frame navigates again or the browser closes
    return;
  }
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
  log = std::make_shared<ResponseLog>();
  log->status = answer.status;
  log->mime_type = answer.mime_type;
  log->headers = answer.headers;
  response = Kept<cef_response_t>::adopt(new_response_object(log));
  update_record([&](cef_sim::RequestRecord& r) {
    r.status = answer.status;
    r.mime_type = answer.mime_type;
  });
  body = std::move(answer.body);
  respond();
}

void Job::respond() {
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
  FetchResult result;
  result.url = final_url;
  {
    std::lock_guard lock(log->mutex);
    result.status = log->status;
    result.mime_type = log->mime_type;
    result.headers = log->headers;
  }
  result.body = body;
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
  update_record([&](cef_sim::RequestRecord& r) {
    r.body = body;
    r.complete = true;
  });
  finish(std::move(result));
}

void Job::redirect(std::string new_url) {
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
  if (++redirects > kMaxRedirects) {
    fail(ERR_FAILED, false);
    return;
  }
  auto base = sigmo::Url::parse(final_url);
  auto resolved = base ? sigmo::Url::parse(new_url, &base.value()) : sigmo::Url::parse(new_url);
  if (!resolved) {
    fail(ERR_FAILED, false);
    return;
  }
  std::string next = resolved.value().href();
  if (!options.follow_redirects) {
    answer_redirect(std::move(next));
    return;
  }
  auto continue_at = [self = shared_from_this(), next] {
    self->rh.reset();
    self->rrh.reset();
    self->response.reset();
    self->data.url = next;
    self->token++;
    self->start();
  };
  if (!data.is_navigation) {
    continue_at();
    return;
  }
  // A navigation's redirect goes back to on_before_browse on the UI thread. The resource
  // handler is done; the request handler waits, so a refusal still reaches it.
  rh.reset();
  wait = Wait::Own;
  std::uint64_t step = ++token;
  post_ui([self = shared_from_this(), next, step, continue_at, frame_object = frame] {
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
        self->refused = true;
        self->fail(ERR_ABORTED, false);
      }
    });
  });
}

// The backend's browser follows the redirect itself: the handlers are done with this request.
void Job::answer_redirect(std::string next) {
  FetchResult result;
  result.url = final_url;
  result.redirect_to = std::move(next);
  {
    std::lock_guard lock(log->mutex);
    result.status = log->status;
    result.headers = log->headers;
  }
  if (rrh) {
    call_slot(rrh.get(), &cef_resource_request_handler_t::on_resource_load_complete,
              "on_resource_load_complete", "UR_SUCCESS", give(b->browser), give(frame.get()),
              give(request.get()), give(response.get()), UR_SUCCESS, std::int64_t{0});
  }
  update_record([](cef_sim::RequestRecord& r) { r.complete = true; });
  finish(std::move(result));
}

void Job::fail(int code, bool abort) {
  if (finished) {
    return;
  }
  if (abort && rh) {
    call_slot(rh.get(), &cef_resource_handler_t::cancel, "cancel", {});
  }
  if (rrh) {
    if (!response) {
      log = std::make_shared<ResponseLog>();
      response = Kept<cef_response_t>::adopt(new_response_object(log));
    }
    cef_urlrequest_status_t status = code == ERR_ABORTED ? UR_CANCELED : UR_FAILED;
    call_slot(rrh.get(), &cef_resource_request_handler_t::on_resource_load_complete,
              "on_resource_load_complete", std::to_string(code), give(b->browser),
              give(frame.get()), give(request.get()), give(response.get()), status,
              static_cast<std::int64_t>(body.size()));
  }
  update_record([&](cef_sim::RequestRecord& r) {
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
  finished = true;
  ++token;
  rh.reset();
  rrh.reset();
  response.reset();
  request.reset();
  frame.reset();
  std::erase(live_jobs(), shared_from_this());
  if (done) {
    post_ui([done = std::move(done), result = std::move(result)]() mutable {
      done(std::move(result));
    });
  }
}

// Aborts every live job `match` picks (I/O thread): the handler's cancel, then release.
void abort_jobs(const std::function<bool(const Job&)>& match) {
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
  job->frame = Kept<cef_frame_t>::add(frame->self);
  if (!job->frame) {
    return; // a removed frame starts nothing
  }
  job->data = std::move(request);
  job->done = std::move(done);
  job->options = options;
  if (records_kept()) {
    MutexLock lock(b->mutex);
    job->record_index = b->requests.size();
    cef_sim::RequestRecord r;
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
  post_io(
      [frame] { abort_jobs([&](const Job& j) { return j.f == frame && !j.data.is_download; }); });
}

void cancel_document_requests(const BrowserRef& browser) {
  post_io([browser] {
    abort_jobs([&](const Job& j) { return j.b == browser && !j.data.is_download; });
  });
}

void cancel_browser_requests(const BrowserRef& browser, std::function<void()> then) {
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

bool browse_allowed(const BrowserRef& b, cef_frame_t* frame, cef_request_t* request,
                    bool user_gesture, bool is_redirect) {
  int cancel = 0;
  with_request_handler(*b, [&](cef_request_handler_t* h) {
    cancel = call_slot(h, &cef_request_handler_t::on_before_browse, "on_before_browse",
                       std::to_string(is_redirect), give(b->browser), give(frame), give(request),
                       user_gesture ? 1 : 0, is_redirect ? 1 : 0);
  });
  if (cancel != 0) {
    log_call("navigation cancelled", is_redirect ? "redirect" : "");
  }
  return cancel == 0;
}

HeaderList navigation_headers() {
  return {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}, {"User-Agent", "cef-sim/14400"}};
}

} // namespace cef_engine
