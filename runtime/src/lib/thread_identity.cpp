#include "runtime/lib/thread_identity.h"

#include <atomic>

namespace runtime {
namespace {

std::atomic<std::uint64_t> next_identity{1};

} // namespace

std::uint64_t current_thread_identity() {
  thread_local const std::uint64_t identity = next_identity.fetch_add(1);
  return identity;
}

} // namespace runtime
