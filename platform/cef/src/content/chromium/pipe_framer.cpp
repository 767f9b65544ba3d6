#include "content/chromium/pipe_framer.h"

namespace cef_engine {

void PipeFramer::feed(std::string_view bytes, const OnMessage& on_message) {
  partial_.append(bytes);
  std::size_t start = 0;
  for (std::size_t end; (end = partial_.find('\0', start)) != std::string::npos; start = end + 1) {
    on_message(partial_.substr(start, end - start));
  }
  partial_.erase(0, start);
}

} // namespace cef_engine
