// Engine objects: one allocation per object holding a header, the object's own copy of its C
// function table (so test control can empty one object's slot) and its payload.
//
// The runtime's references are the external count; references the engine keeps for itself
// (taken over from arguments, or held while it works with an object) are the internal count.
// Both counts and the liveness flag are guarded by one process-wide mutex that is never held
// across a call out of the engine. A dead object keeps its header and table as a tombstone, so
// a late release or method call is recorded instead of touching freed memory.
#pragma once

#include "cef_api/cef_api.h"
#include "core/ledger.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace cef_engine {

// Base of every payload; the payload type is checked when a method reaches for it.
struct Payload {
  virtual ~Payload() = default;
};

struct ObjectHeader {
  std::uint64_t magic;
  const char* type_name;
  std::uint64_t epoch;      // ledger epoch at creation
  std::uint64_t generation; // engine generation at creation (see engine.h)
  std::size_t table_size;   // bytes of the C structure
  // Guarded by the object mutex.
  std::int64_t external;
  std::int64_t internal;
  bool alive;
  Payload* payload;
  void (*destroy_payload)(ObjectHeader*);
  void (*free_block)(ObjectHeader*);
};

// The C structure starts this many bytes after its header.
inline constexpr std::size_t kTableOffset = sizeof(ObjectHeader);
static_assert(kTableOffset % 8 == 0, "every C structure is 8-byte aligned");

enum class Owner { Runtime, Engine };

template <class Api, class P> struct ObjectBlock {
  ObjectHeader header;
  Api api;
  std::optional<P> payload;
};

// Registers a new block; `owner` gets the first reference.
void register_object(ObjectHeader* header, Owner owner);

template <class Api, class P> void destroy_payload_of(ObjectHeader* header) {
  auto* block = reinterpret_cast<ObjectBlock<Api, P>*>(header);
  block->payload.reset();
}

template <class Api, class P> void free_block_of(ObjectHeader* header) {
  delete reinterpret_cast<ObjectBlock<Api, P>*>(header);
}

void fill_base_slots(cef_base_ref_counted_t* base, std::size_t size);
std::uint64_t current_generation();
constexpr std::uint64_t kObjectMagic = 0xcef5'1a0b'1ec7'0001ULL;

// A new engine object of type Api with the given method table (its base is filled here).
template <class Api, class P>
Api* make_object(const char* type_name, const Api& table, P payload, Owner owner) {
  auto* block = new ObjectBlock<Api, P>{};
  if (reinterpret_cast<char*>(&block->api) - reinterpret_cast<char*>(block) !=
      static_cast<std::ptrdiff_t>(kTableOffset)) {
    invariant_failed("engine object table is not right after its header");
  }
  block->api = table;
  fill_base_slots(reinterpret_cast<cef_base_ref_counted_t*>(&block->api), sizeof(Api));
  block->payload.emplace(std::move(payload));
  ObjectHeader& h = block->header;
  h.magic = kObjectMagic;
  h.type_name = type_name;
  h.generation = current_generation();
  h.table_size = sizeof(Api);
  h.payload = &*block->payload;
  h.destroy_payload = &destroy_payload_of<Api, P>;
  h.free_block = &free_block_of<Api, P>;
  register_object(&h, owner);
  return &block->api;
}

// The header of an engine object, or null for anything else (null included).
ObjectHeader* header_of(const void* api);
// True when the engine that made `api` has shut down (and possibly another one started since).
bool outlived_its_engine(const void* api);

// Reference moves the engine makes. Each answers false (and records why) when `api` is no
// live engine object.
bool add_external(void* api); // for an object passed into a runtime slot
bool add_internal(void* api);
void drop_internal(void* api); // the last reference ends the object
// An argument the caller handed over: one external reference becomes internal.
bool take_over_argument(void* api, std::string_view function);

enum class ThreadRule { Any, Ui };
enum class AfterShutdown { Refuse, Allow };

// The one guard at the top of every engine method: logs the call, then checks the object,
// its liveness, the engine's shutdown and the thread. Answers the payload, or null after
// recording the finding (the method then answers empty).
Payload* enter_method(const void* self, std::string_view method, ThreadRule rule,
                      std::string_view arguments = {},
                      AfterShutdown after_shutdown = AfterShutdown::Refuse);

template <class P>
P* enter(const void* self, std::string_view method, ThreadRule rule,
         std::string_view arguments = {}, AfterShutdown after_shutdown = AfterShutdown::Refuse) {
  Payload* payload = enter_method(self, method, rule, arguments, after_shutdown);
  if (payload == nullptr) {
    return nullptr;
  }
  auto* typed = dynamic_cast<P*>(payload);
  if (typed == nullptr) {
    record(Finding::BadArgument, method, header_of(self)->type_name,
           "object of another type given as self");
  }
  return typed;
}

// The typed payload of a live engine object, without logging or checks; null otherwise.
template <class P> P* payload_if(const void* api) {
  ObjectHeader* h = header_of(api);
  return h == nullptr ? nullptr : dynamic_cast<P*>(h->payload);
}

// Empties one slot of a live object's table (test control); false when out of range.
bool clear_table_slot(void* api, std::size_t offset);

} // namespace cef_engine
