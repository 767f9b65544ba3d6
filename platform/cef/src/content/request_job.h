// One Job per request, shared by the files of the resource pipeline. A job lives on the I/O
// thread: every step runs there, callbacks the runtime answers from any thread post their step
// back there, and a job's token tells a callback of an earlier step (or an earlier job run) from
// the one it waits for.
#pragma once

#include "browser/browser_state.h"
#include "content/resource_pipeline.h"
#include "core/kept.h"
#include "core/runtime_ref.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cef_engine::pipeline {

inline constexpr int kMaxRedirects = 20;

// Whether the event log carries a response's body as text.
bool is_text_type(std::string_view mime_type);
bool post_io(std::function<void()> work);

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
  void update_record(const std::function<void(RequestLogEntry&)>& change);
  // A callback for the step now waiting: its answer runs `on_cont` on I/O, `cancel` fails the
  // request, and an unanswered release does `on_abandoned`.
  cef_callback_t* step_callback(std::function<void(Job&)> on_cont, bool abandoned_fails);
};

// Every job not finished yet. Touched on the I/O thread only (and by shutdown once it stopped).
std::vector<std::shared_ptr<Job>>& live_jobs();

} // namespace cef_engine::pipeline
