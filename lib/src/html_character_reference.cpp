/*
 * Decodes the character references in an attribute value, as far as an encoding declaration needs.
 * decode_attribute_value walks the raw text, writes U+FFFD for a NUL, and hands each "&" to the
 * numeric or the named reader. A reader appends its decoding and returns the position after the
 * reference, or returns its starting position unchanged so that the "&" is copied as plain text.
 */
#include "html_character_reference.h"

#include "lib/ascii.h"

#include <algorithm>
#include <array>

namespace sigmo::html {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct NamedReference {
  std::string_view name;
  std::string_view text;
};

// The named references that decode to ASCII; every other one decodes to text outside ASCII, which
// no label or content syntax holds, so it may stay as written.
constexpr auto kAsciiReferences = std::to_array<NamedReference>({
    {"Tab;", "\t"},
    {"NewLine;", "\n"},
    {"excl;", "!"},
    {"quot;", "\""},
    {"QUOT;", "\""},
    {"num;", "#"},
    {"dollar;", "$"},
    {"percnt;", "%"},
    {"amp;", "&"},
    {"AMP;", "&"},
    {"apos;", "'"},
    {"lpar;", "("},
    {"rpar;", ")"},
    {"ast;", "*"},
    {"midast;", "*"},
    {"plus;", "+"},
    {"comma;", ","},
    {"period;", "."},
    {"sol;", "/"},
    {"colon;", ":"},
    {"semi;", ";"},
    {"lt;", "<"},
    {"LT;", "<"},
    {"equals;", "="},
    {"gt;", ">"},
    {"GT;", ">"},
    {"quest;", "?"},
    {"commat;", "@"},
    {"lsqb;", "["},
    {"lbrack;", "["},
    {"bsol;", "\\"},
    {"rsqb;", "]"},
    {"rbrack;", "]"},
    {"Hat;", "^"},
    {"lowbar;", "_"},
    {"UnderBar;", "_"},
    {"grave;", "`"},
    {"DiacriticalGrave;", "`"},
    {"lcub;", "{"},
    {"lbrace;", "{"},
    {"verbar;", "|"},
    {"vert;", "|"},
    {"VerticalLine;", "|"},
    {"rcub;", "}"},
    {"rbrace;", "}"},
    {"fjlig;", "fj"},
    // Legacy names without ";", which an attribute value decodes unless "=" or a letter or digit
    // follows.
    {"quot", "\""},
    {"QUOT", "\""},
    {"amp", "&"},
    {"AMP", "&"},
    {"lt", "<"},
    {"LT", "<"},
    {"gt", ">"},
    {"GT", ">"},
});

// A numeric reference at `at`, appended to `out`; answers where it ends, or `at` when it is none.
std::size_t append_numeric_reference(std::string_view raw, std::size_t at, std::string& out) {
  const std::optional<NumericReference> reference = numeric_reference(raw, at);
  if (!reference) {
    return at;
  }
  // Zero and every value from 0x80 up, the 0x110000 cap included, give U+FFFD: "&#65;" appends
  // "A", while "&#233;" appends the replacement character.
  if (reference->value > 0 && reference->value < 0x80) {
    out += static_cast<char>(reference->value);
  } else {
    out += kReplacementCharacter;
  }
  return reference->end;
}

// A named reference whose "&" is at `at`, as append_numeric_reference.
std::size_t append_named_reference(std::string_view raw, std::size_t at, std::string& out) {
  // The first entry whose name is a prefix wins, and the ";" forms come first in the table, so
  // "&amp;" matches "amp;" and consumes the semicolon.
  for (const NamedReference& reference : kAsciiReferences) {
    if (raw.substr(at + 1).starts_with(reference.name)) {
      const std::size_t end = at + 1 + reference.name.size();
      const bool legacy = !reference.name.ends_with(';');
      // A legacy name followed by "=" or a letter or digit stays literal, so "&ampx" is left as
      // written; at the end of the value it is decoded.
      if (legacy && end < raw.size() && (raw[end] == '=' || is_letter_or_digit(raw[end]))) {
        return at;
      }
      out += reference.text;
      return end;
    }
  }
  return at;
}

} // namespace

std::optional<NumericReference> numeric_reference(std::string_view text, std::size_t at) {
  if (!text.substr(at).starts_with("&#")) {
    return std::nullopt;
  }
  std::size_t i = at + 2;
  // An "x" right after "&#" selects hex and the digits begin after it, so "&#x;" has no digits and
  // is no reference.
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  i += hex ? 1 : 0;
  const std::size_t digits = i;
  unsigned long value = 0;
  for (; i < text.size(); ++i) {
    const char c = ascii_lower(text[i]);
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(hex && c >= 'a' && c <= 'f')) {
      break;
    }
    // Clamping at 0x110000 keeps the accumulator from overflowing on a long run of digits:
    // "&#99999999" reads as 0x110000.
    value = std::min(value * (hex ? 16 : 10) + (digit ? c - '0' : c - 'a' + 10), 0x110000UL);
  }
  if (i == digits) {
    return std::nullopt;
  }
  // "&#65;" at 0 ends at 5, taking the ";"; "&#65 " ends at 4.
  return NumericReference{i < text.size() && text[i] == ';' ? i + 1 : i, value};
}

std::string decode_attribute_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '\0') {
      out += kReplacementCharacter;
      ++i;
      continue;
    }
    if (raw[i] == '&') {
      // The character after "&" picks the reader; a reader that returns `i` leaves the "&" to be
      // copied below as text.
      const std::size_t end = raw.substr(i + 1).starts_with('#')
                                  ? append_numeric_reference(raw, i, out)
                                  : append_named_reference(raw, i, out);
      if (end != i) {
        i = end;
        continue;
      }
    }
    out += raw[i++];
  }
  return out;
}

} // namespace sigmo::html
