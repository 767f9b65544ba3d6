/*
 * Converts text between UTF-8 std::string and the engine's UTF-16 cef_string_t. EngineString owns
 * one UTF-16 copy and clears it in its destructor. A move zeroes the source, so only one object
 * ever frees the buffer. The read functions copy into UTF-8 and give an empty string for null,
 * empty or failing input. take_userfree_string also frees the string it reads.
 */
#include "runtime/cef_impl/engine_string.h"

#include <cstdio>
#include <utility>

namespace runtime {

EngineString::EngineString(std::string_view utf8) {
  // Ill-formed input is written in its U+FFFD form; the answer says so and is not needed here.
  (void)cef_string_utf8_to_utf16(utf8.data(), utf8.size(), &value_);
}

EngineString::EngineString(EngineString&& other) noexcept
    : value_(std::exchange(other.value_, cef_string_t{})) {}

EngineString& EngineString::operator=(EngineString&& other) noexcept {
  // Without this check, a self-move would clear value_ and then take back the cleared value.
  if (this != &other) {
    cef_string_utf16_clear(&value_);
    value_ = std::exchange(other.value_, cef_string_t{});
  }
  return *this;
}

EngineString::~EngineString() {
  // A moved-from or never-filled value has nothing to free.
  if (value_.str != nullptr || value_.dtor != nullptr) {
    cef_string_utf16_clear(&value_);
  }
}

std::string read_engine_string(const cef_string_t* text) {
  if (text == nullptr || text->str == nullptr || text->length == 0) {
    return {};
  }
  cef_string_utf8_t utf8{};
  // An ill-formed string converts with U+FFFD in it, which would pass for text; it reads empty.
  const bool converted = cef_string_utf16_to_utf8(text->str, text->length, &utf8) == 1;
  std::string out =
      converted && utf8.str != nullptr ? std::string(utf8.str, utf8.length) : std::string();
  cef_string_utf8_clear(&utf8);
  return out;
}

std::string take_userfree_string(cef_string_userfree_t text) {
  if (text == nullptr) {
    std::fputs("Invalid UTF-16 string\n", stderr);
    return {};
  }
  std::string out = read_engine_string(text);
  // Freed only after its contents were copied out.
  cef_string_userfree_utf16_free(text);
  return out;
}

std::vector<std::string> read_string_list(cef_string_list_t list) {
  std::vector<std::string> out;
  const std::size_t size = cef_string_list_size(list);
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    cef_string_t value{};
    (void)cef_string_list_value(list, i, &value);
    out.push_back(read_engine_string(&value));
    cef_string_utf16_clear(&value);
  }
  return out;
}

} // namespace runtime
