/*
 * Checks what DevTools messages hold and reports each kind of dropped message once. A FieldReader
 * and every reader it makes share one fault, and only the first failure is kept. member() does the
 * presence and type check that text, integer, flag, bytes, object and objects build on. An absent
 * or non-object value is replaced by one process-wide empty object, so later reads answer
 * defaults.
 */
#include "content/chromium/protocol_fields.h"

#include "core/mutex.h"

#include <lib/base64.h>

#include <cstdint>
#include <limits>
#include <set>
#include <unistd.h>

namespace cef_engine {
namespace {

// Never deleted, so the reference stays valid for any reader, even during static destruction at
// exit.
const Json& empty_object() {
  static const Json* empty = new Json(Json::object());
  return *empty;
}

struct Reported {
  Mutex mutex; // guards `kinds`; held for the look-up only, never across the write
  std::set<std::string> kinds GUARDED_BY(mutex);
};

// Never deleted, like the empty object, so reporting works from any thread up to process exit.
Reported& reported() {
  static auto* instance = new Reported;
  return *instance;
}

} // namespace

bool report_malformed(const Malformed& fault) {
  {
    MutexLock lock(reported().mutex);
    // insert's second is false for a kind already present, so each kind is written at most once
    // per process.
    if (!reported().kinds.insert(fault.kind).second) {
      return false;
    }
  }
  // Built and written after the lock is released, so a slow write to standard error never blocks
  // other threads' look-ups.
  std::string line = "cef: dropped a DevTools message of the wrong shape (" + fault.kind + ")\n";
  // Writes straight to descriptor 2; the result is ignored, since there is nowhere left to report
  // a failed write.
  ssize_t written = ::write(2, line.data(), line.size());
  (void)written;
  return true;
}

FieldReader::FieldReader(const Json& object, std::string where)
    : FieldReader(&object, where + ": ", std::make_shared<std::optional<Malformed>>()) {
  if (!object.is_object()) {
    // Reading goes on against the empty object, so every later read answers its default instead of
    // touching a non-object.
    object_ = &empty_object();
    fail(where + " is not an object");
  }
}

FieldReader::FieldReader(const Json* object, std::string path,
                         std::shared_ptr<std::optional<Malformed>> fault)
    : object_(object), path_(std::move(path)), fault_(std::move(fault)) {}

void FieldReader::fail(const std::string& what) {
  // Only the first fault is kept; later ones, including those of nested readers, leave it
  // unchanged.
  if (!*fault_) {
    *fault_ = Malformed{what};
  }
}

const Json* FieldReader::member(const char* name, bool (Json::*is)() const noexcept,
                                const char* type) {
  auto it = object_->find(name);
  if (it == object_->end()) {
    return nullptr;
  }
  // Applies the given type test, such as &Json::is_string, to the found member.
  if (!((*it).*is)()) {
    fail(path_ + name + " is not " + type);
    return nullptr;
  }
  return &*it;
}

std::string FieldReader::text(const char* name) {
  const Json* value = member(name, &Json::is_string, "a string");
  return value != nullptr ? value->get_ref<const std::string&>() : std::string();
}

int FieldReader::integer(const char* name) {
  const Json* value = member(name, &Json::is_number_integer, "a 32-bit integer");
  if (value == nullptr) {
    return 0;
  }
  constexpr auto most = std::numeric_limits<int>::max();
  constexpr auto least = std::numeric_limits<int>::min();
  // Unsigned numbers are compared as uint64 and signed ones as int64: 3000000000 is unsigned and
  // above 2147483647, so it fails, while -5 is signed and fits.
  bool fits = value->is_number_unsigned()
                  ? value->get<std::uint64_t>() <= static_cast<std::uint64_t>(most)
                  : value->get<std::int64_t>() >= least && value->get<std::int64_t>() <= most;
  if (!fits) {
    fail(path_ + name + " is not a 32-bit integer");
    return 0;
  }
  // Every value reaching here fits in int, so reading it as int64 and narrowing loses nothing.
  return static_cast<int>(value->get<std::int64_t>());
}

bool FieldReader::flag(const char* name) {
  const Json* value = member(name, &Json::is_boolean, "a boolean");
  return value != nullptr && value->get<bool>();
}

std::optional<std::string> FieldReader::bytes(const char* name) {
  const Json* value = member(name, &Json::is_string, "a string");
  if (value == nullptr) {
    return std::nullopt;
  }
  auto decoded = sigmo::base64_decode(value->get_ref<const std::string&>());
  if (!decoded) {
    fail(path_ + name + " is not Base64");
    return std::nullopt;
  }
  return std::string(decoded.value().begin(), decoded.value().end());
}

bool FieldReader::has(const char* name) const {
  return object_->contains(name);
}

FieldReader FieldReader::object(const char* name, bool required) {
  const Json* value = member(name, &Json::is_object, "an object");
  // Only an absent required object fails here; one of another type has already failed in member().
  if (value == nullptr && required && !*fault_) {
    fail(path_ + name + " is not an object");
  }
  // The child's path adds the name and a dot, so a fault in it reads "Page.frameNavigated:
  // frame.url is not a string".
  return FieldReader(value != nullptr ? value : &empty_object(), path_ + name + ".", fault_);
}

std::vector<FieldReader> FieldReader::objects(const char* name) {
  std::vector<FieldReader> out;
  const Json* array = member(name, &Json::is_array, "an array");
  if (array == nullptr) {
    return out;
  }
  for (const Json& element : *array) {
    if (!element.is_object()) {
      fail(path_ + name + " holds a value that is not an object");
      // One element that is not an object empties the whole list, so no entries at all are read.
      return {};
    }
    // Elements share the path "name[]." with no index, so the fault text is the same whichever
    // element fails.
    out.push_back(FieldReader(&element, path_ + name + "[].", fault_));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> FieldReader::text_members(const char* name) {
  std::vector<std::pair<std::string, std::string>> out;
  auto object = object_->find(name);
  // Read straight from the object, not through member(), so nothing here can set the fault.
  if (object == object_->end() || !object->is_object()) {
    return out;
  }
  for (auto it = object->begin(); it != object->end(); ++it) {
    if (it->is_string()) {
      out.emplace_back(it.key(), it->get<std::string>());
    }
  }
  return out;
}

} // namespace cef_engine
