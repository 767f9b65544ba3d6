// Runs the real Chromium (/usr/bin/chromium, with this program's arguments) behind its DevTools
// pipe and relays the pipe both ways (commands on descriptor 3, messages on 4, each JSON ended by
// a NUL), so a test can see what the backend and Chromium said. RELAY_LOG names a file that gets
// one line per message: "> <id> <method> <requestId>" for a command, "< <method> <requestId>
// <url>" for a paused request, "< <id> ok|error" for a reply. Chromium ends when its pipe closes,
// and with this program.
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::json;

std::mutex log_mutex;
std::ofstream log_file;

void note(const std::string& line) {
  std::lock_guard lock(log_mutex);
  if (log_file.is_open()) {
    log_file << line << std::endl;
  }
}

// The line for one message, or "" for one the test has no use for.
std::string describe(const std::string& text, bool command) {
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) {
    return {};
  }
  std::string method = message.value("method", std::string());
  Json params = message.value("params", Json::object());
  std::string request_id = params.is_object() ? params.value("requestId", std::string()) : "";
  if (command) {
    return "> " + std::to_string(message.value("id", 0L)) + " " + method + " " + request_id;
  }
  if (method == "Fetch.requestPaused") {
    return "< " + method + " " + request_id + " " +
           params.value("request", Json::object()).value("url", std::string());
  }
  if (message.contains("id")) {
    return "< " + std::to_string(message.value("id", 0L)) +
           (message.contains("error") ? " error" : " ok");
  }
  return {};
}

// Copies `from` to `to` until `from` ends, noting each whole message; then closes `to`.
void relay(int from, int to, bool commands) {
  std::string pending;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(from, chunk, sizeof chunk);
    if (n <= 0) {
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t written = ::write(to, chunk + done, static_cast<std::size_t>(n - done));
      if (written <= 0) {
        break;
      }
      done += written;
    }
    pending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\0')) != std::string::npos;) {
      std::string line = describe(pending.substr(0, end), commands);
      pending.erase(0, end + 1);
      if (!line.empty()) {
        note(line);
      }
    }
  }
  ::close(to);
}

} // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (const char* path = std::getenv("RELAY_LOG")) {
    log_file.open(path, std::ios::app);
  }
  int to_chromium[2];
  int from_chromium[2];
  if (::pipe(to_chromium) != 0 || ::pipe(from_chromium) != 0) {
    return 1;
  }
  pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(to_chromium[0], 3);
    ::dup2(from_chromium[1], 4);
    for (int fd : {to_chromium[0], to_chromium[1], from_chromium[0], from_chromium[1]}) {
      if (fd > 4) {
        ::close(fd);
      }
    }
    std::vector<char*> args{const_cast<char*>("/usr/bin/chromium")};
    for (int i = 1; i < argc; ++i) {
      args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    ::execv("/usr/bin/chromium", args.data());
    std::_Exit(127);
  }
  ::close(to_chromium[0]);
  ::close(from_chromium[1]);
  std::thread commands(relay, 3, to_chromium[1], true);
  std::thread messages(relay, from_chromium[0], 4, false);
  int status = 0;
  ::waitpid(child, &status, 0);
  messages.join();
  commands.detach(); // ends with the process: the backend may keep its end open
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
