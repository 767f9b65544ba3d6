/*
 * Keeps a process-wide event sink: an optional append-only file and a list of weakly held
 * observers behind one mutex, with an atomic flag saying whether either exists. log_event numbers
 * and timestamps each event under the lock, writes it as one compact JSON line, then calls the
 * live observers after unlocking. Opening, closing and each registration recompute the flag.
 */
#include "core/event_log.h"
#include "core/mutex.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace cef_engine {
namespace {

struct EventLog {
  Mutex mutex;
  int fd GUARDED_BY(mutex) = -1;
  std::uint64_t sequence GUARDED_BY(mutex) = 0;
  std::chrono::steady_clock::time_point opened GUARDED_BY(mutex) = std::chrono::steady_clock::now();
  std::vector<std::weak_ptr<EventObserver>> observers GUARDED_BY(mutex);
  // Read without the mutex so log_event can return early; only update_wanted writes it, under the
  // mutex.
  std::atomic<bool> wanted{false};

  void update_wanted() REQUIRES(mutex) { wanted = fd >= 0 || !observers.empty(); }
};

EventLog& event_log() {
  static auto* instance = new EventLog;
  return *instance;
}

// Loops over partial writes; an error or zero-byte write drops the rest of the line.
void write_line(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

} // namespace

void open_event_log_from_environment() {
  const char* path = std::getenv("CEF_SIM_EVENT_LOG");
  if (path == nullptr || *path == '\0') {
    return;
  }
  // A failed open stores -1, which turns file output off; any earlier file is closed either way.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  EventLog& log = event_log();
  MutexLock lock(log.mutex);
  if (log.fd >= 0) {
    ::close(log.fd);
  }
  log.fd = fd;
  log.opened = std::chrono::steady_clock::now();
  log.update_wanted();
}

void close_event_log() {
  EventLog& log = event_log();
  MutexLock lock(log.mutex);
  if (log.fd >= 0) {
    ::close(log.fd);
    log.fd = -1;
  }
  log.update_wanted();
}

bool event_log_wanted() {
  return event_log().wanted.load();
}

void log_event(const std::string& event, EventFields fields) {
  EventLog& log = event_log();
  if (!log.wanted.load()) {
    return;
  }
  EventFields line = EventFields::object();
  std::vector<std::shared_ptr<EventObserver>> observers;
  {
    MutexLock lock(log.mutex);
    // seq is taken and the line written under one lock, so file lines appear in seq order.
    line["seq"] = ++log.sequence;
    line["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - log.opened)
                     .count();
    line["event"] = event;
    for (auto& [key, value] : fields.items()) {
      // Caller fields follow seq, ms and event in the ordered object; a field with one of those
      // names replaces it in place.
      line[key] = std::move(value);
    }
    if (log.fd >= 0) {
      // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing; indent -1 keeps
      // it on one line.
      write_line(log.fd,
                 line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    }
    for (const auto& weak : log.observers) {
      if (auto observer = weak.lock()) {
        observers.push_back(std::move(observer));
      }
    }
  }
  // Observers run with the mutex released, so one that logs an event does not block on it.
  for (const auto& observer : observers) {
    (*observer)(line);
  }
}

std::shared_ptr<void> observe_events(EventObserver observer) {
  auto shared = std::make_shared<EventObserver>(std::move(observer));
  EventLog& log = event_log();
  MutexLock lock(log.mutex);
  // Expired observers are pruned only here, when another registers.
  std::erase_if(log.observers, [](const auto& weak) { return weak.expired(); });
  log.observers.push_back(shared);
  log.update_wanted();
  // The token shares ownership of the observer; once every copy is dropped its weak entry expires
  // and log_event skips it.
  return shared;
}

} // namespace cef_engine
