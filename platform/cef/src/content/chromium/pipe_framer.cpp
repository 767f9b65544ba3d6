#include "content/chromium/pipe_framer.h"

#include "content/chromium/reused_buffer.h"

#include <cstring>

namespace cef_engine {

void PipeFramer::feed(std::string_view bytes, const OnMessage& on_message) {
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\0', bytes.size());
    if (found == nullptr) {
      partial_.append(bytes);
      return;
    }
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    if (partial_.empty()) {
      on_message(bytes.substr(0, end)); // whole in this read: no copy
    } else {
      partial_.append(bytes.substr(0, end));
      EmptiedOnExit empty(partial_); // once handed on, even if the receiver threw
      on_message(partial_);
    }
    bytes.remove_prefix(end + 1);
  }
}

} // namespace cef_engine
