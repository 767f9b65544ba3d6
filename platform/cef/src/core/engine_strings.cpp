/*
 * Hands out the engine's strings, userfree records, string lists and multimaps, and keeps every
 * allocation in one pointer-keyed table with its kind and the ledger epoch it was counted in. Each
 * free or dtor removes its pointer from that table first and deletes only after that succeeds, so
 * a pointer that is absent or of another kind is recorded instead of freed. List and map handles
 * are the data pointers themselves, and their contents are read and changed under the table's
 * mutex. Any text handed back is copied out under the lock and written with write_string only
 * after it is released, because write_string tracks its new buffer under that same mutex.
 */
#include "core/engine_strings.h"

#include "core/barrier.h"
#include "core/engine_object.h"
#include "core/ledger.h"
#include "core/mutex.h"
#include "lib/text.h"

#include <cstring>
#include <optional>
#include <unordered_map>

namespace cef_engine {
namespace {

// Every lookup and free checks the kind, so a UTF-8 buffer given to a UTF-16 free, or a list
// handle given as a multimap, is refused.
enum class Kind { Utf16Buffer, Utf8Buffer, Userfree, List, Multimap };

struct StringListData {
  std::vector<std::u16string> items;
};

struct MultimapData {
  std::vector<std::pair<std::u16string, std::u16string>> entries; // insertion order
};

// Every live allocation of this module, with the ledger epoch it was counted in. The list and
// map contents are also read and written under this mutex, so a handle is never used while
// another thread frees it.
struct Allocations {
  Mutex mutex;
  std::unordered_map<const void*, std::pair<Kind, std::uint64_t>> live GUARDED_BY(mutex);
};

// Allocated once and never destroyed, so frees that run during static destruction still find the
// table.
Allocations& allocations() {
  static Allocations* instance = new Allocations;
  return *instance;
}

// The epoch is read before taking the lock and stored with the entry, so untrack can undo the
// count in the epoch it was made in, even if the current epoch has moved on.
void track(const void* p, Kind kind) {
  std::uint64_t epoch = ledger_epoch();
  {
    MutexLock lock(allocations().mutex);
    allocations().live[p] = {kind, epoch};
  }
  adjust(Counter::LiveStrings, "", 1, epoch);
}

// Forgets a live allocation of `kind`; false when `p` is none (freed already, or foreign).
bool untrack(const void* p, Kind kind) {
  std::uint64_t epoch = 0;
  {
    MutexLock lock(allocations().mutex);
    auto it = allocations().live.find(p);
    // A pointer found under another kind stays in the table untouched, so its own matching free
    // still works later.
    if (it == allocations().live.end() || it->second.first != kind) {
      return false;
    }
    epoch = it->second.second;
    allocations().live.erase(it);
  }
  adjust(Counter::LiveStrings, "", -1, epoch);
  return true;
}

// Installed as the dtor of every cef_string_t the engine fills; a buffer not found as Utf16Buffer
// is recorded and left alone, never deleted.
void free_utf16_buffer(char16_t* buffer) {
  if (!untrack(buffer, Kind::Utf16Buffer)) {
    record(Finding::StringDoubleFree, "cef_string_t::dtor", "cef_string_t",
           "buffer freed twice, or not the engine's");
    return;
  }
  delete[] buffer;
}

void free_utf8_buffer(char* buffer) {
  if (!untrack(buffer, Kind::Utf8Buffer)) {
    record(Finding::StringDoubleFree, "cef_string_utf8_t::dtor", "cef_string_utf8_t",
           "buffer freed twice, or not the engine's");
    return;
  }
  delete[] buffer;
}

// Runs the record's own dtor, which is free_utf16_buffer for engine strings, then zeroes str,
// length and dtor so a second clear does nothing. A record with a null dtor is only zeroed, and
// its buffer stays with whoever owns it.
void clear_utf16(cef_string_t* text) {
  if (text->dtor != nullptr && text->str != nullptr) {
    text->dtor(text->str);
  }
  *text = cef_string_t{};
}

// Precondition: `out` holds zeros or a valid string, since its old dtor is called first. The copy
// gets a NUL after the text while length excludes it; e.g. "abc" allocates 4 chars and stores
// length 3.
void write_utf8(cef_string_utf8_t* out, std::string_view text) {
  if (out->dtor != nullptr && out->str != nullptr) {
    out->dtor(out->str);
  }
  auto* buffer = new char[text.size() + 1];
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  track(buffer, Kind::Utf8Buffer);
  *out = cef_string_utf8_t{buffer, text.size(), &free_utf8_buffer};
}

// Casts only after this exact pointer is found with the wanted kind, so a foreign or freed handle
// is never dereferenced. The caller must hold the mutex and use the result only while still
// holding it.
template <class Data>
Data* lookup_locked(const void* handle, Kind kind) REQUIRES(allocations().mutex) {
  auto it = allocations().live.find(handle);
  if (it == allocations().live.end() || it->second.first != kind) {
    return nullptr;
  }
  return static_cast<Data*>(const_cast<void*>(handle));
}

void unknown_handle(std::string_view function, std::string_view type) {
  record(Finding::BadArgument, function, type, "not a live handle of the engine's");
}

// An item read out of a list or map under the mutex: none when out of range.
struct Lookup {
  // valid_handle tells an unknown handle, which is recorded, from a known handle whose index is
  // out of range, which only answers 0.
  bool valid_handle = false;
  std::optional<std::u16string> text;
};

// Writes a looked-up item into the caller's string: 1 when found, 0 otherwise.
int answer_lookup(const Lookup& found, cef_string_t* out, std::string_view function,
                  std::string_view type) {
  // A null output takes the same BadArgument path as an unknown handle.
  if (!found.valid_handle || out == nullptr) {
    unknown_handle(function, type);
    return 0;
  }
  if (!found.text) {
    return 0;
  }
  // Runs outside the lock: write_string tracks its buffer under the allocations mutex.
  write_string(out, *found.text);
  return 1;
}

} // namespace

// Reads exactly length units, so embedded NULs are kept; a null str reads as empty whatever length
// says.
std::u16string read_string(const cef_string_t* text) {
  if (text == nullptr || text->str == nullptr) {
    return {};
  }
  return std::u16string(text->str, text->length);
}

std::string to_utf8(std::u16string_view text) {
  return sigmo::utf16_to_utf8_lossy(text);
}
std::u16string to_utf16(std::string_view text) {
  return sigmo::utf8_to_utf16_lossy(text);
}
std::string read_utf8(const cef_string_t* text) {
  return to_utf8(read_string(text));
}

// Same precondition as write_utf8: `out` must be zeroed or hold a valid string. Each call counts
// one LiveStrings entry, released when the record's dtor runs.
void write_string(cef_string_t* out, std::u16string_view text) {
  clear_utf16(out);
  auto* buffer = new char16_t[text.size() + 1];
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = u'\0';
  track(buffer, Kind::Utf16Buffer);
  *out = cef_string_t{buffer, text.size(), &free_utf16_buffer};
}

// Two allocations are tracked here, the record as Userfree and its buffer as Utf16Buffer, so
// LiveStrings rises by 2; cef_string_userfree_utf16_free undoes both.
cef_string_userfree_t new_userfree(std::u16string_view text) {
  auto* record = new cef_string_t{};
  write_string(record, text);
  track(record, Kind::Userfree);
  return record;
}

// The handle is the StringListData pointer itself, valid until cef_string_list_free untracks it.
cef_string_list_t new_string_list(std::vector<std::u16string> items) {
  auto* data = new StringListData{std::move(items)};
  track(data, Kind::List);
  return reinterpret_cast<cef_string_list_t>(data);
}

bool append_to_list(cef_string_list_t list, const std::vector<std::u16string>& items,
                    std::string_view function) {
  {
    MutexLock lock(allocations().mutex);
    // Appending under the lock keeps a concurrent free from deleting the list mid-insert; the
    // finding for an unknown handle is recorded after the lock is released.
    if (auto* data = lookup_locked<StringListData>(list, Kind::List)) {
      data->items.insert(data->items.end(), items.begin(), items.end());
      return true;
    }
  }
  unknown_handle(function, "cef_string_list_t");
  return false;
}

bool append_to_multimap(cef_string_multimap_t map, std::u16string key, std::u16string value,
                        std::string_view function) {
  {
    MutexLock lock(allocations().mutex);
    if (auto* data = lookup_locked<MultimapData>(map, Kind::Multimap)) {
      data->entries.emplace_back(std::move(key), std::move(value));
      return true;
    }
  }
  unknown_handle(function, "cef_string_multimap_t");
  return false;
}

} // namespace cef_engine

using namespace cef_engine;

extern "C" {

int cef_string_utf8_to_utf16(const char* src, size_t src_len, cef_string_t* output) {
  return exported<int>("cef_string_utf8_to_utf16", 0, [&]() -> int {
    if (call_log_kept()) {
      log_call("cef_string_utf8_to_utf16", std::to_string(src_len) + " bytes");
    }
    // A null source is accepted only with length 0, which converts to the empty string.
    if (output == nullptr || (src == nullptr && src_len != 0)) {
      record(Finding::BadArgument, "cef_string_utf8_to_utf16", "cef_string_t",
             output == nullptr ? "null output" : "null source with a length");
      return 0;
    }
    // A literal stands in for a null source so the view never wraps a null pointer.
    std::string_view text(src == nullptr ? "" : src, src_len);
    // On ill-formed input the output still gets the lossy conversion, with ill-formed bytes as
    // U+FFFD, but the answer is 0.
    auto converted = sigmo::utf8_to_utf16(text);
    write_string(output, converted ? *converted : sigmo::utf8_to_utf16_lossy(text));
    return converted.ok() ? 1 : 0;
  });
}

int cef_string_utf16_to_utf8(const char16_t* src, size_t src_len, cef_string_utf8_t* output) {
  return exported<int>("cef_string_utf16_to_utf8", 0, [&]() -> int {
    if (call_log_kept()) {
      log_call("cef_string_utf16_to_utf8", std::to_string(src_len) + " units");
    }
    if (output == nullptr || (src == nullptr && src_len != 0)) {
      record(Finding::BadArgument, "cef_string_utf16_to_utf8", "cef_string_utf8_t",
             output == nullptr ? "null output" : "null source with a length");
      return 0;
    }
    std::u16string_view text(src == nullptr ? u"" : src, src_len);
    // Likewise a lone surrogate still yields a lossy copy in `output`, with the answer 0.
    auto converted = sigmo::utf16_to_utf8(text);
    write_utf8(output, converted ? *converted : sigmo::utf16_to_utf8_lossy(text));
    return converted.ok() ? 1 : 0;
  });
}

void cef_string_utf16_clear(cef_string_t* str) {
  exported("cef_string_utf16_clear", [&] {
    if (str != nullptr) {
      clear_utf16(str);
    }
  });
}

void cef_string_utf8_clear(cef_string_utf8_t* str) {
  exported("cef_string_utf8_clear", [&] {
    if (str == nullptr) {
      return;
    }
    // Same steps as clear_utf16 for a UTF-8 record: its own dtor frees the buffer, then every
    // field is zeroed.
    if (str->dtor != nullptr && str->str != nullptr) {
      str->dtor(str->str);
    }
    *str = cef_string_utf8_t{};
  });
}

void cef_string_userfree_utf16_free(cef_string_userfree_t str) {
  exported("cef_string_userfree_utf16_free", [&] {
    log_call("cef_string_userfree_utf16_free");
    if (str == nullptr) {
      return;
    }
    // The record is untracked before anything else, so a second free is recorded and never reaches
    // clear_utf16 on deleted memory.
    if (!untrack(str, Kind::Userfree)) {
      record(Finding::StringDoubleFree, "cef_string_userfree_utf16_free", "cef_string_userfree_t",
             "record freed twice, or not the engine's");
      return;
    }
    // clear_utf16 runs the buffer's dtor, which untracks the Utf16Buffer; only then is the record
    // itself deleted.
    clear_utf16(str);
    delete str;
  });
}

cef_string_list_t cef_string_list_alloc(void) {
  return exported<cef_string_list_t>("cef_string_list_alloc", nullptr, [&]() -> cef_string_list_t {
    log_call("cef_string_list_alloc");
    return new_string_list({});
  });
}

size_t cef_string_list_size(cef_string_list_t list) {
  return exported<size_t>("cef_string_list_size", 0, [&]() -> size_t {
    log_call("cef_string_list_size");
    {
      MutexLock lock(allocations().mutex);
      // An unknown handle answers 0 like an empty list; only the recorded finding tells them
      // apart.
      if (auto* data = lookup_locked<StringListData>(list, Kind::List)) {
        return data->items.size();
      }
    }
    unknown_handle("cef_string_list_size", "cef_string_list_t");
    return 0;
  });
}

int cef_string_list_value(cef_string_list_t list, size_t index, cef_string_t* value) {
  return exported<int>("cef_string_list_value", 0, [&]() -> int {
    log_call("cef_string_list_value", std::to_string(index));
    Lookup found;
    {
      MutexLock lock(allocations().mutex);
      if (auto* data = lookup_locked<StringListData>(list, Kind::List)) {
        found.valid_handle = true;
        if (index < data->items.size()) {
          // The item is copied, so the list may change or be freed once the lock is dropped.
          found.text = data->items[index];
        }
      }
    }
    return answer_lookup(found, value, "cef_string_list_value", "cef_string_list_t");
  });
}

void cef_string_list_free(cef_string_list_t list) {
  exported("cef_string_list_free", [&] {
    log_call("cef_string_list_free");
    if (list == nullptr) {
      return;
    }
    // Untracking before delete makes a second free fail here and be recorded instead of deleting
    // twice.
    if (!untrack(list, Kind::List)) {
      record(Finding::StringDoubleFree, "cef_string_list_free", "cef_string_list_t",
             "list freed twice, or not the engine's");
      return;
    }
    delete reinterpret_cast<StringListData*>(list);
  });
}

cef_string_multimap_t cef_string_multimap_alloc(void) {
  return exported<cef_string_multimap_t>("cef_string_multimap_alloc", nullptr,
                                         [&]() -> cef_string_multimap_t {
                                           log_call("cef_string_multimap_alloc");
                                           auto* data = new MultimapData;
                                           track(data, Kind::Multimap);
                                           return reinterpret_cast<cef_string_multimap_t>(data);
                                         });
}

size_t cef_string_multimap_size(cef_string_multimap_t map) {
  return exported<size_t>("cef_string_multimap_size", 0, [&]() -> size_t {
    log_call("cef_string_multimap_size");
    {
      MutexLock lock(allocations().mutex);
      if (auto* data = lookup_locked<MultimapData>(map, Kind::Multimap)) {
        return data->entries.size();
      }
    }
    unknown_handle("cef_string_multimap_size", "cef_string_multimap_t");
    return 0;
  });
}

int cef_string_multimap_key(cef_string_multimap_t map, size_t index, cef_string_t* key) {
  return exported<int>("cef_string_multimap_key", 0, [&]() -> int {
    log_call("cef_string_multimap_key", std::to_string(index));
    Lookup found;
    {
      MutexLock lock(allocations().mutex);
      if (auto* data = lookup_locked<MultimapData>(map, Kind::Multimap)) {
        found.valid_handle = true;
        if (index < data->entries.size()) {
          found.text = data->entries[index].first;
        }
      }
    }
    return answer_lookup(found, key, "cef_string_multimap_key", "cef_string_multimap_t");
  });
}

size_t cef_string_multimap_find_count(cef_string_multimap_t map, const cef_string_t* key) {
  return exported<size_t>("cef_string_multimap_find_count", 0, [&]() -> size_t {
    log_call("cef_string_multimap_find_count");
    // A null key reads as empty, so it counts entries whose key is empty. It is read outside the
    // lock because it touches only the caller's record.
    std::u16string wanted = read_string(key);
    {
      MutexLock lock(allocations().mutex);
      if (auto* data = lookup_locked<MultimapData>(map, Kind::Multimap)) {
        size_t n = 0;
        for (const auto& entry : data->entries) {
          // Keys compare by their whole UTF-16 content; the bool adds 0 or 1.
          n += entry.first == wanted;
        }
        return n;
      }
    }
    unknown_handle("cef_string_multimap_find_count", "cef_string_multimap_t");
    return 0;
  });
}

int cef_string_multimap_enumerate(cef_string_multimap_t map, const cef_string_t* key,
                                  size_t value_index, cef_string_t* value) {
  return exported<int>("cef_string_multimap_enumerate", 0, [&]() -> int {
    log_call("cef_string_multimap_enumerate", std::to_string(value_index));
    std::u16string wanted = read_string(key);
    Lookup found;
    {
      MutexLock lock(allocations().mutex);
      if (auto* data = lookup_locked<MultimapData>(map, Kind::Multimap)) {
        found.valid_handle = true;
        size_t seen = 0;
        for (const auto& entry : data->entries) {
          // seen counts only matching keys and increments after the compare; e.g. entries (a,1),
          // (b,2), (a,3) with key a and value_index 1: the first a compares 0 with 1 and moves
          // seen to 1, b is skipped, the second a compares 1 with 1 and answers "3".
          if (entry.first == wanted && seen++ == value_index) {
            found.text = entry.second;
            break;
          }
        }
      }
    }
    return answer_lookup(found, value, "cef_string_multimap_enumerate", "cef_string_multimap_t");
  });
}

void cef_string_multimap_free(cef_string_multimap_t map) {
  exported("cef_string_multimap_free", [&] {
    log_call("cef_string_multimap_free");
    if (map == nullptr) {
      return;
    }
    if (!untrack(map, Kind::Multimap)) {
      record(Finding::StringDoubleFree, "cef_string_multimap_free", "cef_string_multimap_t",
             "map freed twice, or not the engine's");
      return;
    }
    delete reinterpret_cast<MultimapData*>(map);
  });
}

} // extern "C"
