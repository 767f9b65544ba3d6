// Makes the next allocation of the calling thread fail, for tests of what a failure deep inside
// some work does. The program that links failing_allocation.cpp has its global allocation
// functions replaced; each thread's choice is its own.
#pragma once

namespace wendra::test {

enum class NextAllocation { Succeeds, IsFatal, Throws };

// IsFatal: the allocation raises the fatal error (lib/fatal.h); Throws: it throws std::bad_alloc.
// Either way only that one allocation fails.
void set_next_allocation(NextAllocation next);

} // namespace wendra::test
