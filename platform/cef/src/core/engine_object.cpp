/*
 * Tracks every engine object through its ObjectHeader: which blocks are known, whether each is
 * alive, and two reference counts, external for references the runtime holds and internal for the
 * engine's own. An object dies when both counts reach zero. Its block then stays known as a
 * tombstone, so a later call is reported as use after release instead of touching freed memory,
 * until the tombstone queue grows past its limit and the oldest block is freed. Counts and
 * liveness change only under the Objects mutex, while findings, logs, counter adjustments and
 * payload destruction happen after it is let go.
 */
#include "core/engine_object.h"

#include "core/control_state.h"

#include "core/engine.h"
#include "core/mutex.h"
#include "core/object_watch.h"

#include <cstddef>
#include <deque>
#include <unordered_set>

namespace cef_engine {
namespace {

// Tombstones catch late calls on dead objects; the newest are kept, many while test control
// keeps records, fewer in a long run without them so memory stays bounded.
constexpr std::size_t kMaxTombstonesKept = 1'000'000;
constexpr std::size_t kMaxTombstones = 4'096;

// Guards every header's counts and liveness, the set of known blocks and the tombstones.
struct Objects {
  Mutex mutex;
  std::unordered_set<ObjectHeader*> known GUARDED_BY(mutex); // live blocks and tombstones
  std::deque<ObjectHeader*> tombstones GUARDED_BY(mutex);    // oldest first
};

Objects& objects() {
  static Objects* instance = new Objects; // outlives every thread that may still release
  return *instance;
}

// The header sits kTableOffset bytes before the table pointer given to the runtime. The
// subtraction is done for any pointer, but only a block in the known set is returned, so a stray
// pointer yields null.
ObjectHeader* find_locked(const void* api) REQUIRES(objects().mutex) {
  if (api == nullptr) {
    return nullptr;
  }
  auto* candidate = reinterpret_cast<ObjectHeader*>(
      const_cast<char*>(static_cast<const char*>(api)) - kTableOffset);
  return objects().known.contains(candidate) ? candidate : nullptr;
}

bool shut_down_for(const ObjectHeader& h) {
  // An object from an older generation counts as shut down even while a later engine runs.
  return engine_phase() == Phase::ShutDown || h.generation != current_generation();
}

// Marks the object dead and keeps its block as a tombstone; the caller destroys the payload
// after letting go of the mutex, since that can release runtime objects.
void die_locked(ObjectHeader* h) REQUIRES(objects().mutex) {
  h->alive = false;
  h->payload = nullptr;
  std::deque<ObjectHeader*>& tombstones = objects().tombstones;
  tombstones.push_back(h);
  // The limit is read at each death: with records not kept, the 4,097th tombstone frees the
  // oldest, whose address then reads as unknown rather than dead.
  const std::size_t limit = records_kept() ? kMaxTombstonesKept : kMaxTombstones;
  while (tombstones.size() > limit) {
    ObjectHeader* oldest = tombstones.front();
    tombstones.pop_front();
    objects().known.erase(oldest);
    oldest->free_block(oldest);
  }
}

void finish_death(ObjectHeader* h) {
  // Called outside the lock, after die_locked has taken the payload pointer off the header.
  adjust(Counter::LiveObjects, h->type_name, -1, h->epoch);
  h->destroy_payload(h);
}

void base_add_ref(cef_base_ref_counted_t* self) {
  ObjectHeader* h = nullptr;
  {
    MutexLock lock(objects().mutex);
    h = find_locked(self);
    // A dead object is not counted up; the finding below reports it instead.
    if (h != nullptr && h->alive) {
      ++h->external;
    }
  }
  log_member_call("", h ? h->type_name : "?", "add_ref");
  note_object_call(self, "add_ref");
  if (h == nullptr) {
    record(Finding::BadArgument, "add_ref", "?", "not an engine object");
  } else if (!h->alive) {
    record(Finding::UseAfterRelease, "add_ref", h->type_name, "object already dead");
  } else {
    adjust(Counter::ExternalReferences, h->type_name, 1, h->epoch);
  }
}

int base_release(cef_base_ref_counted_t* self) {
  ObjectHeader* h = nullptr;
  bool was_alive = false;
  bool had_reference = false;
  bool died = false;
  bool after_shutdown = false;
  {
    MutexLock lock(objects().mutex);
    h = find_locked(self);
    if (h != nullptr) {
      was_alive = h->alive;
      // Only an external reference can be released: an object kept alive by internal references
      // alone, or a dead one, gets a DoubleRelease finding and keeps its counts.
      had_reference = h->alive && h->external > 0;
      after_shutdown = shut_down_for(*h);
      if (had_reference) {
        --h->external;
        if (h->external == 0 && h->internal == 0) {
          die_locked(h);
          died = true;
        }
      }
    }
  }
  log_member_call("", h ? h->type_name : "?", "release");
  note_object_call(self, "release");
  if (h == nullptr) {
    record(Finding::BadArgument, "release", "?", "not an engine object");
    return 0;
  }
  if (!had_reference) {
    record(Finding::DoubleRelease, "release", h->type_name,
           was_alive ? "no external reference left" : "object already dead");
    return 0;
  }
  adjust(Counter::ExternalReferences, h->type_name, -1, h->epoch);
  // Releasing after shutdown is allowed; it is only noted, not refused.
  if (after_shutdown) {
    record(Note::ReleasedAfterShutdown, "release", h->type_name, "released after cef_shutdown");
  }
  if (died) {
    finish_death(h);
  }
  // Returns 1 only for the release that ended the object's life.
  return died ? 1 : 0;
}

int read_count(cef_base_ref_counted_t* self, std::string_view method, bool exactly_one) {
  ObjectHeader* h = nullptr;
  std::int64_t external = 0;
  bool alive = false;
  {
    MutexLock lock(objects().mutex);
    h = find_locked(self);
    if (h != nullptr) {
      alive = h->alive;
      external = h->external;
    }
  }
  if (h == nullptr) {
    record(Finding::BadArgument, method, "?", "not an engine object");
    return 0;
  }
  if (!alive) {
    record(Finding::UseAfterRelease, method, h->type_name, "object already dead");
    return 0;
  }
  // Internal references are not counted: external 1 with internal 2 still answers has_one_ref with
  // 1.
  return exactly_one ? external == 1 : external >= 1;
}

int base_has_one_ref(cef_base_ref_counted_t* self) {
  return read_count(self, "has_one_ref", true);
}

int base_has_at_least_one_ref(cef_base_ref_counted_t* self) {
  return read_count(self, "has_at_least_one_ref", false);
}

} // namespace

void fill_base_slots(cef_base_ref_counted_t* base, std::size_t size) {
  base->size = size;
  base->add_ref = &base_add_ref;
  base->release = &base_release;
  base->has_one_ref = &base_has_one_ref;
  base->has_at_least_one_ref = &base_has_at_least_one_ref;
}

void register_object(ObjectHeader* h, Owner owner) {
  h->epoch = ledger_epoch();
  h->alive = true;
  // Runtime ownership starts with one external reference for the caller to release; Engine
  // ownership starts with one internal reference, dropped through drop_internal.
  h->external = owner == Owner::Runtime ? 1 : 0;
  h->internal = owner == Owner::Engine ? 1 : 0;
  {
    MutexLock lock(objects().mutex);
    objects().known.insert(h);
  }
  adjust(Counter::LiveObjects, h->type_name, 1, h->epoch);
  if (owner == Owner::Runtime) {
    adjust(Counter::ExternalReferences, h->type_name, 1, h->epoch);
  }
}

ObjectHeader* header_of(const void* api) {
  MutexLock lock(objects().mutex);
  return find_locked(api);
}

bool outlived_its_engine(const void* api) {
  ObjectHeader* h = header_of(api);
  return h != nullptr && shut_down_for(*h);
}

// Counts a reference the engine hands to the runtime; the object must already be known and alive.
bool add_external(void* api) {
  ObjectHeader* h = nullptr;
  {
    MutexLock lock(objects().mutex);
    h = find_locked(api);
    if (h == nullptr || !h->alive) {
      invariant_failed("engine passes a dead or unknown object to the runtime");
    }
    ++h->external;
  }
  adjust(Counter::ExternalReferences, h->type_name, 1, h->epoch);
  return true;
}

bool add_internal(void* api) {
  MutexLock lock(objects().mutex);
  ObjectHeader* h = find_locked(api);
  // Unlike add_external, an unknown or dead object is not an invariant failure here: the caller
  // gets false and takes no reference.
  if (h == nullptr || !h->alive) {
    return false;
  }
  ++h->internal;
  return true;
}

void drop_internal(void* api) {
  ObjectHeader* h = nullptr;
  bool died = false;
  {
    MutexLock lock(objects().mutex);
    h = find_locked(api);
    if (h == nullptr || !h->alive || h->internal == 0) {
      invariant_failed("engine drops an internal reference it does not hold");
    }
    --h->internal;
    // Dropping the last internal reference of an object the runtime no longer holds ends its life
    // here.
    if (h->external == 0 && h->internal == 0) {
      die_locked(h);
      died = true;
    }
  }
  if (died) {
    finish_death(h);
  }
}

bool take_over_argument(void* api, std::string_view function) {
  ObjectHeader* h = nullptr;
  bool alive = false;
  bool had_reference = false;
  {
    MutexLock lock(objects().mutex);
    h = find_locked(api);
    if (h != nullptr) {
      alive = h->alive;
      // Moves one of the caller's external references to the engine's internal count, so the total
      // stays the same and the object cannot die during the hand-over.
      had_reference = alive && h->external > 0;
      if (had_reference) {
        --h->external;
        ++h->internal;
      }
    }
  }
  if (h == nullptr) {
    record(Finding::BadArgument, function, "?", "argument is not an engine object");
    return false;
  }
  if (!alive) {
    record(Finding::UseAfterRelease, function, h->type_name, "argument already dead");
    return false;
  }
  if (!had_reference) {
    record(Finding::Misuse, function, h->type_name,
           "argument handed over without a reference of the caller's");
    return false;
  }
  adjust(Counter::ExternalReferences, h->type_name, -1, h->epoch);
  return true;
}

Payload* enter_method(const void* self, std::string_view method, ThreadRule rule,
                      std::string_view arguments, AfterShutdown after_shutdown) {
  ObjectHeader* h = nullptr;
  bool alive = false;
  Payload* payload = nullptr;
  {
    MutexLock lock(objects().mutex);
    h = find_locked(self);
    if (h != nullptr) {
      alive = h->alive;
      payload = h->payload;
    }
  }
  const char* type = h ? h->type_name : "?";
  // Logged before any check, so refused calls appear in the call log too.
  note_object_call(self, method, arguments);
  log_member_call("", type, method, arguments);
  // Checks run in a fixed order, and only the first failing one is recorded: unknown, dead, shut
  // down (when refused), then wrong thread.
  if (h == nullptr) {
    record(Finding::BadArgument, method, type, self ? "self is not an engine object" : "null self");
    return nullptr;
  }
  if (!alive) {
    record(Finding::UseAfterRelease, method, type, "method called on a dead object");
    return nullptr;
  }
  if (after_shutdown == AfterShutdown::Refuse && shut_down_for(*h)) {
    record(Finding::UseAfterShutdown, method, type, "method called after cef_shutdown");
    return nullptr;
  }
  // Before initialize and after shutdown, UI-thread methods are allowed on any thread.
  if (rule == ThreadRule::Ui && !on_ui_thread_or_before_initialize()) {
    record(Finding::WrongThread, method, type, "UI method called on another thread");
    return nullptr;
  }
  return payload;
}

bool clear_table_slot(void* api, std::size_t offset) {
  MutexLock lock(objects().mutex);
  ObjectHeader* h = find_locked(api);
  // Refuses the size field and any offset that is misaligned or past the table: with 8-byte
  // pointers and table_size 64, offset 56 is cleared, while 60 and 64 are refused.
  if (h == nullptr || !h->alive || offset < offsetof(cef_base_ref_counted_t, add_ref) ||
      offset % sizeof(void*) != 0 || offset + sizeof(void*) > h->table_size) {
    return false;
  }
  *reinterpret_cast<void**>(static_cast<char*>(api) + offset) = nullptr;
  return true;
}

} // namespace cef_engine
