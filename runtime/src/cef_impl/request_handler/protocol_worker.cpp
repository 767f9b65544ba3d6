/*
 * Starts one detached thread per admitted custom-protocol request and runs the web view's protocol
 * handler on it. start_protocol_request reads the URL, body, headers and method from the engine
 * request. It registers the engine callback with the shared ProtocolWork to get a ticket, then
 * moves everything into a WorkerJob. The handler answers through a responder whose callbacks
 * either store the response and continue the request, or cancel it when the responder is dropped
 * unanswered.
 */
#include "runtime/cef_impl/request_handler/protocol_worker.h"

#include "runtime/cef_impl/request_handler/request_conversion.h"

#include "lib/fatal.h"
#include "lib/thread.h"

#include <utility>
#include <vector>

namespace runtime {
namespace {

// Owned by the worker thread.
struct WorkerJob {
  sigmo::HeaderMap headers;
  sigmo::Url url;
  std::vector<std::uint8_t> body;
  std::string label;
  sigmo::Method method;
  SharedProtocolHandler handler;
  wendra::ProtocolResponder responder;
};

// Counts the worker out when its body ends, also when a fatal error unwinds it.
class WorkerExit {
public:
  explicit WorkerExit(std::shared_ptr<ProtocolWork> work) : work_(std::move(work)) {}
  ~WorkerExit() { work_->worker_done(); }
  WorkerExit(const WorkerExit&) = delete;
  WorkerExit& operator=(const WorkerExit&) = delete;

private:
  std::shared_ptr<ProtocolWork> work_;
};

void run_protocol_handler(WorkerJob job) {
  sigmo::HttpRequest request = make_http_request(std::move(job.method), job.url,
                                                 std::move(job.headers), std::move(job.body));
  (*job.handler)(std::move(job.label), std::move(request), std::move(job.responder));
}

} // namespace

wendra::ProtocolResponder make_protocol_responder(const ProtocolRequestContext& context,
                                                  ProtocolWork::Ticket ticket) {
  // Captures copies of the shared pointers, so the cell and the work stay alive as long as the
  // responder does.
  auto on_answer = [scripts = context.scripts, frame = context.frame, cell = context.cell,
                    work = context.work, ticket](sigmo::HttpResponse response) {
    complete_protocol_response(scripts, frame, cell, *work, ticket, std::move(response));
  };
  // A responder dropped without an answer cancels the request instead of leaving the engine
  // waiting.
  auto on_dropped = [work = context.work, ticket] {
    (void)work->resume(ticket, ProtocolWork::Resume::Cancel);
  };
  return wendra::ProtocolResponder(std::move(on_answer), std::move(on_dropped));
}

bool start_protocol_request(const ProtocolRequestContext& context, cef_request_t* request,
                            cef_callback_t* callback) {
  if (request == nullptr || callback == nullptr) {
    return false;
  }
  std::optional<sigmo::Url> url = read_request_url(request);
  // A URL that does not parse fails the request before any ticket is taken.
  if (!url) {
    return false;
  }
  std::optional<ProtocolWork::Ticket> ticket =
      context.work->admit(EngineRef<cef_callback_t>::share(callback));
  // No ticket means shutdown has begun; the caller answers 0 and no worker starts.
  if (!ticket) {
    return false;
  }
  wendra::ProtocolResponder responder = make_protocol_responder(context, *ticket);
  std::vector<std::uint8_t> request_body = read_request_body(request);
  sigmo::HeaderMap headers = read_request_headers(request);
  sigmo::Method method = read_request_method(request);
  WorkerJob job{std::move(headers), std::move(*url), std::move(request_body), context.label,
                std::move(method),  context.handler, std::move(responder)};
  auto body = [work = context.work, job = std::move(job)]() mutable {
    WorkerExit exit(std::move(work));
    // Moved out so that the handler, the label and the responder go before the exit is counted.
    run_protocol_handler(std::move(job));
  };
  auto started = sigmo::spawn_thread(std::string(), 0, std::move(body));
  if (!started) {
    // Admission has already counted this worker as running, so a thread that cannot start ends the
    // process.
    sigmo::fatal("failed to spawn thread");
  }
  // The handle goes here, which detaches the worker: nobody waits for it but the shutdown.
  return true;
}

} // namespace runtime
