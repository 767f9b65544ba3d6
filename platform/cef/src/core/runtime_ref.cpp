#include "core/runtime_ref.h"
#include "core/mutex.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace cef_engine {
namespace {

// How many references the engine holds on each runtime object, so the checks run when the
// engine first receives it. Guarded by its own mutex; nothing is called out under it.
struct HeldTable {
  Mutex mutex;
  std::unordered_map<const void*, std::int64_t> counts GUARDED_BY(mutex);
};

HeldTable& held_table() {
  static HeldTable* instance = new HeldTable;
  return *instance;
}

void check_new_object(const cef_base_ref_counted_t* base, const char* type, std::size_t size,
                      std::string_view function) {
  if (base->size != size) {
    record(Finding::BadRecordSize, function, type,
           "size " + std::to_string(base->size) + ", expected " + std::to_string(size));
  }
  // Every member after `size` is a function pointer. A short object is read only as far as
  // its own size claims (never less than the base).
  std::size_t readable =
      std::max(std::min<std::size_t>(base->size, size), sizeof(cef_base_ref_counted_t));
  const auto* slots = reinterpret_cast<void* const*>(base);
  std::string empty;
  for (std::size_t i = 1; i < readable / sizeof(void*); ++i) {
    if (slots[i] == nullptr) {
      empty += (empty.empty() ? "" : ", ") + std::to_string(i * sizeof(void*));
    }
  }
  if (!empty.empty()) {
    record(Finding::EmptyRuntimeSlot, function, type, "empty slots at offsets " + empty);
  }
}

} // namespace

void note_received(const cef_base_ref_counted_t* base, const char* type, std::size_t size,
                   std::string_view function) {
  bool first = false;
  {
    HeldTable& t = held_table();
    MutexLock lock(t.mutex);
    first = t.counts[base]++ == 0;
  }
  if (first) {
    check_new_object(base, type, size, function);
  }
  adjust(Counter::HeldReferences, type, 1, ledger_epoch());
}

void note_dropped(const cef_base_ref_counted_t* base, const char* type, std::uint64_t epoch) {
  {
    HeldTable& t = held_table();
    MutexLock lock(t.mutex);
    auto it = t.counts.find(base);
    if (it != t.counts.end() && --it->second == 0) {
      t.counts.erase(it);
    }
  }
  adjust(Counter::HeldReferences, type, -1, epoch);
}

} // namespace cef_engine
