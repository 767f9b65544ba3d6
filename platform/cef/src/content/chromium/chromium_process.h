// One Chromium browser process driven over its DevTools pipe: started with posix_spawn (the
// pipe on descriptors 3 and 4), messages written as JSON texts ended by a NUL, read on a thread
// of its own, and its end observed.
#pragma once

#include "core/mutex.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace cef_engine {

// Where the Chromium program is: CEF_SIM_CHROMIUM, else Debian's /usr/bin/chromium.
std::string chromium_program();

// How a Chromium process ended: an exit code, or the signal that killed it.
struct ProcessEnd {
  int code = 0;
  int signal = 0;
};
std::string describe(const ProcessEnd& end);

// The reader thread calls `on_message` with each message, then `on_end` once the pipe closed and
// the process was reaped, each inside the engine's exception barrier. Write may be called from any
// thread (its own lock); `on_message` and `on_end` must not wait for replies, which come on the
// reader thread too.
class ChromiumProcess {
public:
  using OnMessage = std::function<void(std::string_view)>; // valid for the call only
  using OnEnd = std::function<void(ProcessEnd)>;

  // Starts the process (arguments after the program name); false when it could not start.
  bool start(const std::vector<std::string>& arguments, bool show_output, OnMessage on_message,
             OnEnd on_end);
  // False once the pipe is closed.
  bool write(const std::string& message);
  // Closes the pipe (Chromium ends on its own), waits up to `grace_ms` for the reader to see
  // the end, then kills the process. Joins the reader. Not on the reader thread.
  void stop(int grace_ms);
  pid_t pid() const { return pid_; }
  ~ChromiumProcess();

private:
  void read_loop();

  pid_t pid_ = -1;
  int to_browser_ = -1;   // our end of descriptor 3
  int from_browser_ = -1; // our end of descriptor 4
  OnMessage on_message_;
  OnEnd on_end_;
  std::thread reader_;
  std::atomic<bool> ended_{false};
  Mutex write_mutex_; // guards writes to to_browser_ and its closing
  bool write_open_ GUARDED_BY(write_mutex_) = false;
};

} // namespace cef_engine
