// The custom-protocol requests a runtime has in flight: the worker threads that still run and
// the engine callbacks of requests not answered yet.
//
// No engine call may follow cef_shutdown, yet a framework handler may answer whenever it likes.
// So every request's engine callback is kept here rather than in its responder, and the run
// loop's shutdown, before the engine goes, stops admitting requests, waits a bounded time for
// the running workers, then cancels and releases every callback still waiting. A responder that
// comes later finds its callback gone and is dropped quietly.
//
// Threads: admission on the engine's I/O thread, answers on any thread, worker ends on the
// workers, the shutdown on the UI thread. `mutex_` guards every field below it; it is never held
// across an engine call.
#pragma once

#include "runtime/cef_impl/engine_ref.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace runtime {

// How long the shutdown waits for running protocol workers before it goes on without them.
inline constexpr std::chrono::milliseconds kProtocolWorkerShutdownBound{2000};

class ProtocolWork {
public:
  using Ticket = std::uint64_t;

  explicit ProtocolWork(std::chrono::milliseconds shutdown_bound = kProtocolWorkerShutdownBound)
      : shutdown_bound_(shutdown_bound) {}
  ProtocolWork(const ProtocolWork&) = delete;
  ProtocolWork& operator=(const ProtocolWork&) = delete;

  // Takes a new request with its engine callback and counts its worker as running; none once the
  // shutdown began (the request is then refused and nothing is kept).
  std::optional<Ticket> admit(EngineRef<cef_callback_t> callback);

  // The request's worker has ended.
  void worker_done();

  enum class Resume { Continue, Cancel };
  // Calls `cont` or `cancel` on the request's callback and releases it; false, calling nothing,
  // when the callback is gone (answered already, or taken by the shutdown).
  bool resume(Ticket ticket, Resume how);

  // UI thread, before the engine shuts down. Afterwards nothing here calls the engine again.
  void shut_down();

  bool accepting() const;
  std::size_t running_workers() const;
  std::size_t waiting_requests() const;

private:
  const std::chrono::milliseconds shutdown_bound_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool accepting_ = true;
  bool sealed_ = false; // no callback is kept or called any more
  Ticket next_ticket_ = 0;
  std::size_t running_workers_ = 0;
  std::size_t engine_calls_ = 0; // cont or cancel under way outside the lock
  std::unordered_map<Ticket, EngineRef<cef_callback_t>> waiting_;
};

} // namespace runtime
