/*
 * Lets a second start of the application hand its arguments to the running instance.
 * RelaunchListener::start binds an abstract Unix socket and polls it on its own thread, along with
 * an eventfd that the destructor uses to stop it. Each connection is served in turn: the peer's
 * uid is checked, one JSON line is read and validated, "ok\n" is sent, and then the handler runs.
 * send_relaunch is the client side: it writes the line and waits for that exact reply.
 */
#include "core/relaunch.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace cef_engine {
namespace {

// Bounds both waits: the listener reading a request, and the sender waiting for the
// acknowledgement.
constexpr int kReplyTimeoutMs = 5000;
// read_line stops at 1 MiB even without a newline, so a longer message fails to parse.
constexpr std::size_t kMaxMessage = 1 << 20;
constexpr std::string_view kAck = "ok\n";

socklen_t abstract_address(const std::string& name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // Longer names are truncated. The length covers only the leading zero and the name bytes,
  // because abstract names have no terminator.
  std::size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), length); // sun_path[0] == 0: abstract
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to and including the first newline, within the deadline.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string text;
  char buffer[4096];
  // The text may hold bytes after the newline, and callers see them as part of the line.
  while (text.find('\n') == std::string::npos && text.size() < kMaxMessage) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The wait left is recomputed on each pass, so several partial reads still share one deadline.
    if (left.count() <= 0) {
      break;
    }
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      break;
    }
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::chrono::steady_clock::time_point reply_deadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
}

} // namespace

std::string relaunch_socket_name(const std::filesystem::path& cache_path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(cache_path, error);
  // If canonicalising fails, the path is hashed as given.
  std::string text = (error ? cache_path : canonical).string();
  std::uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a
  for (unsigned char c : text) {
    hash = (hash ^ c) * 0x100000001b3ULL;
  }
  char name[64];
  // Zero-padded to 16 hex digits, so every name has the same length and fits the buffer.
  std::snprintf(name, sizeof name, "cef_sim-relaunch-%016llx",
                static_cast<unsigned long long>(hash));
  return name;
}

std::unique_ptr<RelaunchListener> RelaunchListener::start(const std::string& name,
                                                          Handler handler) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return nullptr;
  }
  sockaddr_un address;
  socklen_t length = abstract_address(name, address);
  // bind fails when another process already holds the name, and start then returns null.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return nullptr;
  }
  int stop = ::eventfd(0, EFD_CLOEXEC);
  if (stop < 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<RelaunchListener> listener(new RelaunchListener(fd, stop, std::move(handler)));
  // The thread uses the raw pointer. The destructor joins it before any member is destroyed.
  listener->thread_ = std::thread([raw = listener.get()] { raw->run(); });
  return listener;
}

RelaunchListener::RelaunchListener(int listen_fd, int stop_fd, Handler handler)
    : listen_fd_(listen_fd), stop_fd_(stop_fd), handler_(std::move(handler)) {}

RelaunchListener::~RelaunchListener() {
  std::uint64_t one = 1;
  // Makes the eventfd readable, which wakes poll in run.
  [[maybe_unused]] ssize_t written = ::write(stop_fd_, &one, sizeof one);
  if (thread_.joinable()) {
    thread_.join();
  }
  ::close(listen_fd_);
  ::close(stop_fd_);
}

void RelaunchListener::run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // The stop signal is checked first, so a pending connection is not accepted after stopping
    // begins.
    if (fds[1].revents != 0) {
      return;
    }
    if (fds[0].revents & POLLIN) {
      int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        // Connections are served one at a time, so a slow client holds up the rest for up to 5 s.
        serve(connection);
      }
    }
  }
}

void RelaunchListener::serve(int connection) {
  // The abstract name is reachable by every local user: only this user may relaunch.
  ucred peer{};
  socklen_t peer_length = sizeof peer;
  // SO_PEERCRED gives the uid of the connecting process.
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peer_length) != 0 ||
      peer_length != sizeof peer || peer.uid != ::getuid()) {
    ::close(connection);
    return;
  }
  std::string line = read_line(connection, reply_deadline());
  auto message = nlohmann::json::parse(line, nullptr, false);
  // A malformed line gives a discarded value. A missing key defaults to null, which fails its type
  // test.
  bool valid = !message.is_discarded() && message.is_object() &&
               message.value("arguments", nlohmann::json()).is_array() &&
               message.value("directory", nlohmann::json()).is_string();
  std::vector<std::string> arguments;
  std::string directory;
  if (valid) {
    for (const auto& argument : message["arguments"]) {
      // A non-string argument is kept as its JSON text; for example, 5 becomes "5".
      arguments.push_back(argument.is_string() ? argument.get<std::string>() : argument.dump());
    }
    directory = message["directory"].get<std::string>();
    // The acknowledgement is sent before the handler runs, so the sender does not wait on it. A
    // failed write still lets the handler run.
    write_all(connection, kAck);
  }
  ::close(connection);
  if (valid) {
    handler_(std::move(arguments), std::move(directory));
  }
}

bool send_relaunch(const std::string& name, const std::vector<std::string>& arguments,
                   const std::string& directory) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_un address;
  socklen_t length = abstract_address(name, address);
  bool acknowledged = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
    nlohmann::json message = {{"arguments", arguments}, {"directory", directory}};
    // Invalid UTF-8 is replaced instead of throwing. With no indentation the message stays on one
    // line.
    std::string text =
        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // True only if the whole text was sent and exactly "ok\n" came back in time.
    acknowledged = write_all(fd, text) && read_line(fd, reply_deadline()) == kAck;
  }
  ::close(fd);
  return acknowledged;
}

} // namespace cef_engine
