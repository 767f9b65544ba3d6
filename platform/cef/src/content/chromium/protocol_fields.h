// Checked reading of what Chromium sends: every member the backend uses is checked before use. A
// message with a member of another type than the protocol gives it has the wrong shape; the
// backend drops it and says so on standard error, once per kind of fault.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cef_engine {

using Json = nlohmann::json;

// Why a message was dropped ("Page.frameNavigated: frame.url is not a string"). Its text is made
// of the backend's own names, never of the message's text, so there are few kinds.
struct Malformed {
  std::string kind;
  friend bool operator==(const Malformed&, const Malformed&) = default;
};

// Writes "cef: dropped a DevTools message of the wrong shape (<kind>)" to standard error the first
// time the process meets that kind; true when it wrote. Any thread.
bool report_malformed(const Malformed& fault);

// Reads the members of one object of a message. The first member of another type than asked
// becomes the message's fault; later reads answer defaults, so a reader reads every member it
// needs and then checks `fault()` once. An absent member answers its default and is no fault.
// One thread; the object read must outlive the reader.
class FieldReader {
public:
  // `where` names the message in fault texts ("Page.frameNavigated"). A value that is not an
  // object is a fault of its own kind (`where` and " is not an object").
  FieldReader(const Json& object, std::string where);

  std::string text(const char* name); // "" when absent
  int integer(const char* name);      // 0 when absent
  bool flag(const char* name);        // false when absent
  bool has(const char* name) const;   // present, whatever its type
  // The bytes a Base64 string stands for; none when absent. A string that is not Base64 is a
  // fault, as one of another type is.
  std::optional<std::string> bytes(const char* name);
  // The member object `name`, read in turn with this reader's fault; absent, an empty object
  // (a fault when `required`).
  FieldReader object(const char* name, bool required = false);
  // The member array `name` of objects, each read in turn; absent, none.
  std::vector<FieldReader> objects(const char* name);
  // The string members of the member object `name`, in order. Lenient, as the backend has
  // always read headers: members of other types, and a `name` that is no object, give nothing.
  std::vector<std::pair<std::string, std::string>> text_members(const char* name);

  const std::optional<Malformed>& fault() const { return *fault_; }

private:
  FieldReader(const Json* object, std::string path,
              std::shared_ptr<std::optional<Malformed>> fault);
  // The member `name` when present and of the type `is` accepts; a fault when of another type.
  const Json* member(const char* name, bool (Json::*is)() const noexcept, const char* type);
  void fail(const std::string& what);

  const Json* object_;                              // an empty object stands for an absent one
  std::string path_;                                // "Page.frameNavigated: frame."
  std::shared_ptr<std::optional<Malformed>> fault_; // shared with the readers it made
};

} // namespace cef_engine
