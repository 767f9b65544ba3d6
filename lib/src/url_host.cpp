/*
 * Turns a URL host into its serialized form. Bracketed input is parsed as IPv6 by Ipv6Reader and
 * printed with the longest zero run compressed. Opaque hosts are only checked for forbidden code
 * points and C0-percent-encoded. Other hosts are percent-decoded and mapped to ASCII label by
 * label, with libidn2 handling non-ASCII or "xn--" labels, then checked for forbidden domain code
 * points. When the last label is numeric, the result is reparsed and reprinted as IPv4. Failures
 * end parsing with a UrlError.
 */
#include "url_host.h"

#include "lib/text.h"
#include "url_encoding.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <idn2.h>

namespace sigmo::url_host {
namespace {

using namespace url_encoding;

using Ipv6Address = std::array<uint16_t, 8>;

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
  case 0x00:
  case '\t':
  case '\n':
  case '\r':
  case ' ':
  case '#':
  case '/':
  case ':':
  case '<':
  case '>':
  case '?':
  case '@':
  case '[':
  case '\\':
  case ']':
  case '^':
  case '|':
    return true;
  default:
    return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  // This is applied to the ASCII result of IDNA mapping, so it checks what will actually be
  // serialized.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always returns at least one part; repeated or trailing dots give empty parts, e.g. "1.2." gives
// {"1", "2", ""}.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// ---- IPv4 ----

// Values above 2^32 only need to be known as too large, so they stop growing there.
constexpr uint64_t kIpv4Saturated = uint64_t{1} << 40;

// One part of an IPv4 address: decimal, octal after a leading "0", or hex after "0x"/"0X".
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty())
    return std::nullopt;
  unsigned radix = 10;
  // A lone "0" stays decimal because both prefix branches need two characters; "0x" alone leaves
  // empty text, which yields 0.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : text) {
    // hex_value accepts a-f for any radix, so the radix check is what rejects them in decimal and
    // octal, and also rejects 8 and 9 in octal.
    int digit = hex_value(static_cast<unsigned char>(c));
    if (digit < 0 || unsigned(digit) >= radix)
      return std::nullopt;
    value = value * radix + unsigned(digit);
    if (value > kIpv4Saturated)
      value = kIpv4Saturated;
  }
  return value;
}

// Whether a domain must be read as an IPv4 address: its last label is a number.
bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  // A trailing dot is ignored, so "1.2.3.4." still counts, while an empty domain has a single
  // empty part and is not a number.
  if (parts.back().empty()) {
    if (parts.size() == 1)
      return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last)
    all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
  // Either all decimal digits or a valid prefixed number such as "0x1f" makes the domain numeric.
  return all_digits || parse_ipv4_number(last).has_value();
}

Result<uint32_t, UrlError> parse_ipv4(std::string_view text) {
  std::vector<std::string_view> parts = split_on_dots(text);
  if (parts.back().empty() && parts.size() > 1)
    parts.pop_back();
  if (parts.size() > 4)
    return Err{UrlError::Ipv4TooManyParts};
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<uint64_t> number = parse_ipv4_number(part);
    if (!number)
      return Err{UrlError::Ipv4NonNumericPart};
    numbers.push_back(*number);
  }
  // Only the parts before the last must fit in one byte each.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255)
      return Err{UrlError::Ipv4OutOfRangePart};
  }
  // The last number fills every byte the earlier parts left over.
  uint64_t last_limit = uint64_t{1} << (8 * (5 - numbers.size()));
  // With four parts the limit is 2^8, and with one part it is 2^32; "1.2.3" allows a last part up
  // to 65535 and builds 0x01020000 plus it. A saturated value is over every limit.
  if (numbers.back() >= last_limit)
    return Err{UrlError::Ipv4OutOfRangePart};
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0)
      out.push_back('.');
  }
  return out;
}

// ---- IPv6 ----

// Reads the trailing dotted IPv4 form of an IPv6 address ("::ffff:1.2.3.4") into two pieces.
class Ipv6Reader {
public:
  explicit Ipv6Reader(std::u32string_view input) : input_(input) {}

  Result<Ipv6Address, UrlError> read() {
    // A leading ':' must be part of "::". compress_ records the piece index where the pieces after
    // "::" begin, and finish() moves those pieces to the end.
    if (peek() == ':') {
      if (peek(1) != ':')
        return Err{UrlError::Ipv6InvalidCompression};
      pointer_ += 2;
      compress_ = ++piece_index_;
    }
    while (peek() != kEndOfInput) {
      if (piece_index_ == 8)
        return Err{UrlError::Ipv6TooManyPieces};
      if (peek() == ':') {
        if (compress_)
          return Err{UrlError::Ipv6MultipleCompression};
        ++pointer_;
        compress_ = ++piece_index_;
        continue;
      }
      unsigned value = 0;
      size_t length = 0;
      // At most four hex digits form one piece; a fifth digit is then neither '.', ':' nor the
      // end, and it fails as an invalid code point.
      while (length < 4 && is_ascii_hex_digit(peek())) {
        value = value * 0x10 + unsigned(hex_value(peek()));
        ++pointer_;
        ++length;
      }
      if (peek() == '.') {
        if (length == 0)
          return Err{UrlError::Ipv4InIpv6InvalidCodePoint};
        // Rewinds over the digits just read so that the dotted tail reparses them as decimal.
        pointer_ -= length;
        SIGMO_TRY(read_ipv4_tail());
        break;
      }
      if (peek() == ':') {
        ++pointer_;
        // A single trailing ':' is rejected. "1::" passes, because its second ':' is taken by the
        // compression branch.
        if (peek() == kEndOfInput)
          return Err{UrlError::Ipv6InvalidCodePoint};
      } else if (peek() != kEndOfInput) {
        return Err{UrlError::Ipv6InvalidCodePoint};
      }
      address_[piece_index_++] = static_cast<uint16_t>(value);
    }
    return finish();
  }

private:
  char32_t peek(size_t ahead = 0) const {
    return pointer_ + ahead < input_.size() ? input_[pointer_ + ahead] : kEndOfInput;
  }

  Result<Unit, UrlError> read_ipv4_tail() {
    // The four bytes fill two pieces, so at most six pieces may come before them.
    if (piece_index_ > 6)
      return Err{UrlError::Ipv4InIpv6TooManyPieces};
    int numbers_seen = 0;
    while (peek() != kEndOfInput) {
      if (numbers_seen > 0) {
        if (peek() != '.' || numbers_seen >= 4)
          return Err{UrlError::Ipv4InIpv6InvalidCodePoint};
        ++pointer_;
      }
      if (!is_ascii_digit(peek()))
        return Err{UrlError::Ipv4InIpv6InvalidCodePoint};
      std::optional<unsigned> part;
      while (is_ascii_digit(peek())) {
        unsigned digit = unsigned(peek() - '0');
        // This compares the optional, so it is true only after a first digit of 0: "01" fails but
        // "0" alone passes.
        if (part == 0u)
          return Err{UrlError::Ipv4InIpv6InvalidCodePoint}; // leading zero
        part = part.value_or(0) * 10 + digit;
        if (*part > 255)
          return Err{UrlError::Ipv4InIpv6OutOfRangePart};
        ++pointer_;
      }
      address_[piece_index_] = static_cast<uint16_t>(address_[piece_index_] * 0x100 + *part);
      ++numbers_seen;
      if (numbers_seen == 2 || numbers_seen == 4)
        ++piece_index_;
    }
    if (numbers_seen != 4)
      return Err{UrlError::Ipv4InIpv6TooFewParts};
    return Unit{};
  }

  // Moves the pieces after "::" to the end of the address.
  Result<Ipv6Address, UrlError> finish() {
    if (!compress_) {
      if (piece_index_ != 8)
        return Err{UrlError::Ipv6TooFewPieces};
      return address_;
    }
    // Swaps the pieces written after compress_ into the last slots, working back to front. With
    // compress_ 1 and piece_index_ 3, pieces 1 and 2 move to 6 and 7, leaving zeros between.
    size_t swaps = piece_index_ - *compress_;
    size_t index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(address_[index], address_[*compress_ + swaps - 1]);
      --index;
      --swaps;
    }
    return address_;
  }

  std::u32string_view input_;
  size_t pointer_ = 0;
  size_t piece_index_ = 0;
  std::optional<size_t> compress_;
  Ipv6Address address_{};
};

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<size_t> compress;
  // Starting at 1 means a single zero piece is never compressed, and the strict > keeps the first
  // of two equally long runs.
  size_t best_length = 1;
  for (size_t i = 0; i < 8;) {
    size_t end = i;
    while (end < 8 && address[end] == 0)
      ++end;
    if (end - i > best_length) {
      compress = i;
      best_length = end - i;
    }
    // Steps past a whole zero run, or past one non-zero piece.
    i = end == i ? i + 1 : end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // At index 0 both colons are needed; elsewhere the previous piece has already written one
      // ':'.
      out += i == 0 ? "::" : ":";
      // Skips the rest of the run. A run that reaches the end leaves the loop, so {1,0,...,0}
      // prints as "[1::]".
      i += best_length - 1;
      continue;
    }
    std::string piece;
    // Builds hex digits lowest first, with no leading zeros; the piece.empty() test prints a zero
    // piece as "0".
    for (unsigned value = address[i]; value != 0 || piece.empty(); value >>= 4)
      piece.insert(piece.begin(), kHex[value & 0xF]);
    out += piece;
    if (i != 7)
      out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- domains ----

bool is_ascii(std::u32string_view text) {
  for (char32_t c : text) {
    if (c > 0x7F)
      return false;
  }
  return true;
}

bool starts_with_ace_prefix(std::u32string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

std::string ascii_lowered(std::u32string_view label) {
  std::string out;
  for (char32_t c : label)
    out.push_back(char(ascii_lower(c)));
  return out;
}

// The label separators of IDNA's mapping: full stop, ideographic, fullwidth and halfwidth stops.
bool is_label_separator(char32_t c) {
  return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

// One label through IDNA (non-transitional processing). Labels go one at a time, so that plain
// ASCII labels keep the standard's lenient rules (hyphens anywhere, no length limit) and only
// labels that need IDNA meet its stricter checks.
Result<std::string, UrlError> label_to_ascii(std::u32string_view label) {
  std::string utf8 = encode_utf8(label);
  char* output = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.c_str()),
                          reinterpret_cast<uint8_t**>(&output), IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) {
    // output starts as null, so freeing it is harmless if the library never set it.
    std::free(output);
    return Err{UrlError::DomainToAscii};
  }
  std::string ascii = output;
  std::free(output);
  return ascii;
}

Result<std::string, UrlError> domain_to_ascii(std::u32string_view domain) {
  std::string ascii;
  size_t start = 0;
  // Using <= lets a trailing separator produce a final empty label, and lets an empty domain
  // produce one empty label that becomes nothing.
  while (start <= domain.size()) {
    size_t end = start;
    while (end < domain.size() && !is_label_separator(domain[end]))
      ++end;
    std::u32string_view label = domain.substr(start, end - start);
    // Plain ASCII labels without the ACE prefix are only lower-cased; every other label goes
    // through IDNA.
    if (is_ascii(label) && !starts_with_ace_prefix(label))
      ascii += ascii_lowered(label);
    else
      ascii += SIGMO_TRY(label_to_ascii(label));
    // Every separator, the ideographic and fullwidth ones included, is written as '.'.
    if (end < domain.size())
      ascii.push_back('.');
    start = end + 1;
  }
  // An empty result, e.g. from an empty host, is rejected.
  if (ascii.empty())
    return Err{UrlError::DomainToAscii};
  for (unsigned char c : ascii) {
    if (is_forbidden_domain_code_point(c))
      return Err{UrlError::DomainInvalidCodePoint};
  }
  return ascii;
}

Result<std::string, UrlError> parse_opaque_host(std::u32string_view input) {
  for (char32_t c : input) {
    if (is_forbidden_host_code_point(c))
      return Err{UrlError::HostInvalidCodePoint};
  }
  return percent_encode(input, EncodeSet::C0Control);
}

} // namespace

Result<std::string, UrlError> parse_host(std::u32string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    // The brackets are stripped before Ipv6Reader sees the address.
    if (input.back() != ']' || input.size() < 2)
      return Err{UrlError::Ipv6Unclosed};
    Ipv6Address address = SIGMO_TRY(Ipv6Reader(input.substr(1, input.size() - 2)).read());
    return serialize_ipv6(address);
  }
  if (opaque)
    return parse_opaque_host(input);
  // Percent-decoding works on bytes, so the code points go to UTF-8, are decoded, and are turned
  // back into code points before IDNA; "%41" becomes "A" and then "a".
  std::u32string domain = decode_utf8_lossy(percent_decode(encode_utf8(input)));
  std::string ascii_domain = SIGMO_TRY(domain_to_ascii(domain));
  if (ends_in_a_number(ascii_domain))
    return serialize_ipv4(SIGMO_TRY(parse_ipv4(ascii_domain)));
  return ascii_domain;
}

} // namespace sigmo::url_host
