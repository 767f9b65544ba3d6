// A second start of the application on the same cache folder: the running instance listens on
// an abstract Unix socket named from the folder; the second one sends its arguments and working
// directory as one JSON line and waits (at most 5 s) for the acknowledgement of receipt.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cef_engine {

// A second start the running instance heard of, and what on_already_running_app_relaunch
// answered.
struct RelaunchRecord {
  std::vector<std::string> arguments; // program first
  std::string directory;
  int answer = 0;
};

// The socket name for a cache folder: a hash of its canonical path.
std::string relaunch_socket_name(const std::filesystem::path& cache_path);

// Lives on its own thread; the handler runs there, after the acknowledgement was sent.
class RelaunchListener {
public:
  using Handler = std::function<void(std::vector<std::string> arguments, std::string directory)>;

  // None when the socket cannot be bound (another listener has the name).
  static std::unique_ptr<RelaunchListener> start(const std::string& name, Handler handler);
  ~RelaunchListener(); // stops the thread and closes the socket

  RelaunchListener(const RelaunchListener&) = delete;
  RelaunchListener& operator=(const RelaunchListener&) = delete;

private:
  RelaunchListener(int listen_fd, int stop_fd, Handler handler);
  void run();
  void serve(int connection);

  int listen_fd_;
  int stop_fd_;
  Handler handler_;
  std::thread thread_;
};

// True when the running instance acknowledged the message.
bool send_relaunch(const std::string& name, const std::vector<std::string>& arguments,
                   const std::string& directory);

} // namespace cef_engine
