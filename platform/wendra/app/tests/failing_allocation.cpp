#include "failing_allocation.h"

#include "lib/fatal.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace wendra::test {
namespace {

thread_local NextAllocation next_allocation = NextAllocation::Succeeds;

} // namespace

void set_next_allocation(NextAllocation next) { next_allocation = next; }

} // namespace wendra::test

// Kept out of unity batches (see CMakeLists.txt): inlined into a caller, g++ would take the pair
// below for a mismatched new and free.
void* operator new(std::size_t size) {
  using wendra::test::NextAllocation;
  switch (std::exchange(wendra::test::next_allocation, NextAllocation::Succeeds)) {
  case NextAllocation::IsFatal:
    sigmo::fatal("out of memory");
  case NextAllocation::Throws:
    throw std::bad_alloc();
  case NextAllocation::Succeeds:
    break;
  }
  if (void* block = std::malloc(size == 0 ? 1 : size))
    return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
