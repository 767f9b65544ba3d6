#include "lib/html_encoding.h"

#include "html_character_reference.h"
#include "lib/ascii.h"

#include <array>
#include <cstring>

namespace sigmo::html {
namespace {

// Every label of the replacement encoding; "iso-2022-cn" begins "iso-2022-cn-ext" too.
constexpr auto kReplacementLabels = std::to_array<std::string_view>(
    {"iso-2022-kr", "csiso2022kr", "iso-2022-cn", "hz-gb-2312", "replacement"});

bool may_stand_between_equals_and_value(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte >= 0x7F || c == '"' || c == '\'';
}

bool replacement_label_at(std::string_view text, std::size_t at) {
  for (std::string_view label : kReplacementLabels) {
    if (equals_ignoring_ascii_case(text.substr(at, label.size()), label)) {
      return true;
    }
  }
  return false;
}

bool holds_replacement_label_as_written(std::string_view text) {
  if (text.empty()) {
    return false; // an empty view may hold no pointer for memchr
  }
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* equals = begin;
       (equals = static_cast<const char*>(std::memchr(equals, '=', end - equals))) != nullptr;) {
    const char* value = equals + 1;
    while (value < end && may_stand_between_equals_and_value(*value)) {
      ++value;
    }
    if (replacement_label_at(text, value - begin)) {
      return true;
    }
    equals = value; // what was skipped holds no "="
  }
  return false;
}

// A label may also be spelled, or its "=" written, with character references: then the text is
// read once more as an attribute's value reads them.
bool holds_replacement_label_value(std::string_view text) {
  return holds_replacement_label_as_written(text) ||
         (text.find('&') != std::string_view::npos &&
          holds_replacement_label_as_written(decode_attribute_value(text)));
}

} // namespace

AsciiIncompatibleSign ascii_incompatible_sign(std::string_view document, std::string_view read_in) {
  if (read_in != "ISO-2022-JP" && document.find('\x1B') != std::string_view::npos) {
    return AsciiIncompatibleSign::EscapeByte;
  }
  if (document.substr(0, 2).find('\0') != std::string_view::npos) {
    return AsciiIncompatibleSign::NulInFirstTwoBytes;
  }
  if (holds_replacement_label_value(document)) {
    return AsciiIncompatibleSign::ReplacementLabel;
  }
  return AsciiIncompatibleSign::None;
}

} // namespace sigmo::html
