/*
 * Reads a whole file into memory and writes a whole buffer to a file descriptor. read_whole_file
 * holds its FILE in a unique_ptr with FileCloser, so every return closes it. write_all keeps a
 * SigpipeBlock alive for its whole loop, so a write to a closed pipe fails with EPIPE rather than
 * ending the process by signal.
 */
#include "lib/file_io.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>

namespace sigmo {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Blocks SIGPIPE on this thread for its life; a SIGPIPE noted as raised meanwhile is taken back
// before the old mask returns, so it is never delivered.
class SigpipeBlock {
public:
  // The old mask is saved so that the destructor restores exactly what the thread had before,
  // whether or not SIGPIPE was already blocked.
  SigpipeBlock() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
  }
  ~SigpipeBlock() {
    if (raised_) {
      const timespec no_wait{};
      // A zero timeout makes sigtimedwait take the pending SIGPIPE without waiting; left pending,
      // it would be delivered as soon as the old mask unblocks it.
      sigtimedwait(&pipe_only_, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  void note_broken_pipe() { raised_ = true; }

private:
  sigset_t pipe_only_;
  sigset_t previous_;
  bool raised_ = false;
};

} // namespace

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> content;
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::size_t got = 0;
  do {
    got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    content.insert(content.end(), chunk.begin(), chunk.begin() + got);
  } while (got == chunk.size());
  if (std::ferror(file.get()) != 0) {
    return std::nullopt;
  }
  return content;
}

bool write_all(int fd, std::string_view bytes) {
  SigpipeBlock block;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried with the same remaining bytes.
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno == EPIPE) {
      block.note_broken_pipe();
    }
    // A zero return also counts as failure, so the loop cannot spin without making progress.
    if (written <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

} // namespace sigmo
