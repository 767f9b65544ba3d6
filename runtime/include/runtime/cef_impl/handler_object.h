// The one block layout of every engine object the runtime implements (handlers, delegates,
// tasks): the engine's C structure first, then the runtime's payload, a pointer to the block
// itself and an atomic reference count that starts at 1. The pointer handed to the engine, the
// `self` the engine passes back and the block's address are one value.
//
// The payload is fixed when the block is built and only read afterwards; what changes at run
// time lives in shared values with their own locks. The engine may call the counting entries on
// any thread.
//
// Every function whose address goes into an engine table is noexcept: an exception must not
// unwind into the engine's frames, so one that reaches the entry ends the process there
// (std::terminate, an abort), as a fatal error inside an engine callback does.
#pragma once

#include "runtime/cef_impl/engine_ref.h"

#include "cef_api/cef_api.h"

#include "lib/fatal.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace runtime {

// How many handler blocks are alive in the process. Tests end by asserting it is zero beside the
// engine's ledger, so a block the runtime itself never releases is caught too.
inline std::atomic<std::int64_t> live_handler_blocks{0};

template <class CStruct, class Payload> struct HandlerBlock {
  CStruct c;
  Payload payload;
  HandlerBlock* self_ptr = nullptr;
  std::atomic<std::uint64_t> ref_count{1};

  static HandlerBlock* of(CStruct* self) { return reinterpret_cast<HandlerBlock*>(self); }
  static HandlerBlock* of(cef_base_ref_counted_t* base) {
    return reinterpret_cast<HandlerBlock*>(base);
  }

  static void add_ref(cef_base_ref_counted_t* base) noexcept { of(base)->ref_count.fetch_add(1); }

  static int release(cef_base_ref_counted_t* base) noexcept {
    HandlerBlock* block = of(base);
    if (block->ref_count.fetch_sub(1) != 1) {
      return 0;
    }
    // Destroying the payload may run framework code; a fatal error there ends the process.
    sigmo::EngineCallbackScope scope;
    delete block;
    live_handler_blocks.fetch_sub(1);
    return 1;
  }

  static int has_one_ref(cef_base_ref_counted_t* base) noexcept {
    return of(base)->ref_count.load() == 1 ? 1 : 0;
  }

  static int has_at_least_one_ref(cef_base_ref_counted_t* base) noexcept {
    return of(base)->ref_count.load() != 0 ? 1 : 0;
  }
};

// Builds a block from the kind's table of method slots and its payload; answers the C structure
// with its one reference, which belongs to whoever receives the pointer.
template <class CStruct, class Payload> CStruct* make_handler(CStruct slots, Payload payload) {
  using Block = HandlerBlock<CStruct, Payload>;
  auto* block = new Block{slots, std::move(payload)};
  cef_base_ref_counted_t& base = *reinterpret_cast<cef_base_ref_counted_t*>(&block->c);
  base.size = sizeof(CStruct);
  base.add_ref = &Block::add_ref;
  base.release = &Block::release;
  base.has_one_ref = &Block::has_one_ref;
  base.has_at_least_one_ref = &Block::has_at_least_one_ref;
  block->self_ptr = block;
  live_handler_blocks.fetch_add(1);
  return &block->c;
}

// The payload of a block built by make_handler<CStruct, Payload>.
template <class Payload, class CStruct> Payload& payload_of(CStruct* self) {
  return HandlerBlock<CStruct, Payload>::of(self)->payload;
}

// Shared default slot entries, one per behaviour; each is instantiated for the slot's signature.

// Answers 0 (no object, false) and touches no argument.
template <class R, class... Args> R default_return_zero(Args...) noexcept {
  return R{};
}

// Does nothing: for slots without a counted argument and without a result.
template <class... Args> void default_no_op(Args...) noexcept {}

// Releases each object argument an entry received (null ones skipped), in the order given.
template <class... Objects> void release_arguments(Objects*... objects) noexcept {
  (engine_release(objects), ...);
}

// Releases the first object argument after `self` (when not null); answers nothing.
template <class Self, class Object, class... Rest>
void default_release_callback(Self*, Object* object, Rest...) noexcept {
  engine_release(object);
}

// Releases the first object argument after `self` (when not null) and answers 0.
template <class R, class Self, class Object, class... Rest>
R default_release_return_zero(Self*, Object* object, Rest...) noexcept {
  engine_release(object);
  return R{};
}

} // namespace runtime
