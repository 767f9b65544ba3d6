#include "runtime/cef_impl/request_handler/protocol_work.h"

#include <utility>

namespace runtime {

std::optional<ProtocolWork::Ticket> ProtocolWork::admit(EngineRef<cef_callback_t> callback) {
  std::lock_guard lock(mutex_);
  if (!accepting_) {
    return std::nullopt; // `callback` goes with this call, before the shutdown seals
  }
  const Ticket ticket = ++next_ticket_;
  waiting_.emplace(ticket, std::move(callback));
  ++running_workers_;
  return ticket;
}

void ProtocolWork::worker_done() {
  std::lock_guard lock(mutex_);
  --running_workers_;
  changed_.notify_all();
}

bool ProtocolWork::resume(Ticket ticket, Resume how) {
  EngineRef<cef_callback_t> callback;
  {
    std::lock_guard lock(mutex_);
    auto found = waiting_.find(ticket);
    if (sealed_ || found == waiting_.end()) {
      return false;
    }
    callback = std::move(found->second);
    waiting_.erase(found);
    ++engine_calls_;
  }
  if (how == Resume::Continue) {
    call_method(callback.get(), &cef_callback_t::cont);
  } else {
    call_method(callback.get(), &cef_callback_t::cancel);
  }
  callback.reset();
  std::lock_guard lock(mutex_);
  --engine_calls_;
  changed_.notify_all();
  return true;
}

void ProtocolWork::shut_down() {
  std::unordered_map<Ticket, EngineRef<cef_callback_t>> abandoned;
  {
    std::unique_lock lock(mutex_);
    accepting_ = false;
    // Answers given meanwhile still reach the engine, which runs until this returns.
    (void)changed_.wait_for(lock, shutdown_bound_, [&] { return running_workers_ == 0; });
    sealed_ = true;
    abandoned = std::exchange(waiting_, {});
  }
  // Requests left waiting end as failures rather than hanging until the engine goes.
  for (auto& [ticket, callback] : abandoned) {
    call_method(callback.get(), &cef_callback_t::cancel);
    callback.reset();
  }
  std::unique_lock lock(mutex_);
  // An answer that took its callback before the seal is inside cont or cancel: a short engine
  // call that must end before the engine does.
  changed_.wait(lock, [&] { return engine_calls_ == 0; });
}

bool ProtocolWork::accepting() const {
  std::lock_guard lock(mutex_);
  return accepting_;
}

std::size_t ProtocolWork::running_workers() const {
  std::lock_guard lock(mutex_);
  return running_workers_;
}

std::size_t ProtocolWork::waiting_requests() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

} // namespace runtime
