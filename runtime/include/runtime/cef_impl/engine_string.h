// Engine strings (UTF-16 `cef_string_t`) as the runtime builds and reads them.
//
// A string the runtime passes in is an `EngineString`: built with cef_string_utf8_to_utf16 and
// cleared with cef_string_utf16_clear when it goes. Strings the engine passes in are borrowed
// and read with `read_engine_string`; a userfree string an engine method answers is copied and
// freed by `take_userfree_string`. Any thread.
#pragma once

#include "cef_api/cef_api.h"

#include <string>
#include <string_view>
#include <vector>

namespace runtime {

class EngineString {
public:
  EngineString() = default;
  explicit EngineString(std::string_view utf8);
  EngineString(const EngineString&) = delete;
  EngineString& operator=(const EngineString&) = delete;
  EngineString(EngineString&& other) noexcept;
  EngineString& operator=(EngineString&& other) noexcept;
  ~EngineString();

  const cef_string_t* get() const { return &value_; }
  // The record itself, for a settings field the engine reads in place.
  const cef_string_t& record() const { return value_; }

private:
  cef_string_t value_{};
};

// The UTF-8 text of a borrowed engine string; empty for null and for one that cannot be
// converted (not well-formed UTF-16, such as a lone surrogate).
std::string read_engine_string(const cef_string_t* text);

// Copies a userfree string an engine method answered and frees it. An absent one reads as
// empty text, after the line "Invalid UTF-16 string" on standard error; one that cannot be
// converted reads as empty text too.
std::string take_userfree_string(cef_string_userfree_t text);

// The texts of a string list, in order; the list stays the caller's.
std::vector<std::string> read_string_list(cef_string_list_t list);

} // namespace runtime
