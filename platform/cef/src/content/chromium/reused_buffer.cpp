#include "content/chromium/reused_buffer.h"

namespace cef_engine {

void empty_for_reuse(std::string& buffer) {
  if (buffer.capacity() > kKeptBufferBytes) {
    std::string().swap(buffer); // shrink_to_fit() is only a request
  } else {
    buffer.clear();
  }
}

} // namespace cef_engine
