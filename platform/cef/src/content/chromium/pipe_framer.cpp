#include "content/chromium/pipe_framer.h"

#include <cstring>

namespace cef_engine {
namespace {

// Empties the partial message once it was handed on, even if the receiver threw.
struct ClearAfter {
  std::string& text;
  ~ClearAfter() { text.clear(); }
};

} // namespace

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
      ClearAfter clear{partial_};
      on_message(partial_);
    }
    bytes.remove_prefix(end + 1);
  }
}

} // namespace cef_engine
