/*
 * Checks and holds the pieces of an HTTP message: header names limited to token characters and
 * stored in lower case, header values with no control bytes other than tab, token methods and
 * three-digit status codes. HeaderMap keeps all headers of one name next to each other, in the
 * order appended, so group finds them as one contiguous run that append, first, all, replace_first
 * and remove each work on. HttpBody either owns its bytes or views bytes held elsewhere.
 */
#include "lib/http.h"

#include "lib/ascii.h"

#include <algorithm>
#include <string_view>

namespace sigmo {
namespace {

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
  return punctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return is_token_char(c); });
}

// Bytes from 0x80 up pass, so a value may carry non-ASCII octets; is_visible_ascii is the stricter
// check.
bool is_forbidden_value_byte(unsigned char c) {
  return (c < 0x20 && c != '\t') || c == 0x7F;
}

} // namespace

Result<HeaderName, HttpError> HeaderName::parse(std::string_view text) {
  if (!is_token(text))
    return Err{HttpError::InvalidHeaderName};
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  return HeaderName(std::move(lower));
}

Result<HeaderValue, HttpError> HeaderValue::parse(std::string_view bytes) {
  bool forbidden = std::any_of(bytes.begin(), bytes.end(), [](char c) {
    return is_forbidden_value_byte(static_cast<unsigned char>(c));
  });
  if (forbidden)
    return Err{HttpError::InvalidHeaderValue};
  return HeaderValue(std::string(bytes));
}

bool HeaderValue::is_visible_ascii() const {
  return std::all_of(bytes_.begin(), bytes_.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

// Relies on the run being contiguous: with headers [a, b, b, c], group("b") is {1, 3}; an absent
// name gives {size, size}, an empty run at the end.
std::pair<std::size_t, std::size_t> HeaderMap::group(std::string_view name) const {
  auto matches = [&](const Header& h) { return equals_ignoring_ascii_case(h.name.as_str(), name); };
  auto first = std::find_if(headers_.begin(), headers_.end(), matches);
  auto last = std::find_if_not(first, headers_.end(), matches);
  return {static_cast<std::size_t>(first - headers_.begin()),
          static_cast<std::size_t>(last - headers_.begin())};
}

void HeaderMap::append(HeaderName name, HeaderValue value) {
  auto [first, last] = group(name.as_str());
  // Inserting at the run's end keeps same-named headers adjacent and in append order.
  headers_.insert(headers_.begin() + static_cast<std::ptrdiff_t>(last),
                  Header{std::move(name), std::move(value)});
}

Result<Unit, HttpError> HeaderMap::append(std::string_view name, std::string_view value) {
  // A bad name fails before the value is looked at; on either failure nothing is added.
  auto parsed_name = SIGMO_TRY(HeaderName::parse(name));
  auto parsed_value = SIGMO_TRY(HeaderValue::parse(value));
  append(std::move(parsed_name), std::move(parsed_value));
  return Unit{};
}

const HeaderValue* HeaderMap::first(std::string_view name) const {
  auto [first, last] = group(name);
  // The pointer, like the span from all, points into headers_, so a later append or remove may
  // leave it dangling.
  return first == last ? nullptr : &headers_[first].value;
}

std::span<const Header> HeaderMap::all(std::string_view name) const {
  auto [first, last] = group(name);
  return std::span<const Header>(headers_).subspan(first, last - first);
}

bool HeaderMap::replace_first(std::string_view name, HeaderValue value) {
  auto [first, last] = group(name);
  if (first == last)
    return false;
  headers_[first].value = std::move(value);
  return true;
}

std::size_t HeaderMap::remove(std::string_view name) {
  auto [first, last] = group(name);
  headers_.erase(headers_.begin() + static_cast<std::ptrdiff_t>(first),
                 headers_.begin() + static_cast<std::ptrdiff_t>(last));
  return last - first;
}

Result<Method, HttpError> Method::parse(std::string_view text) {
  if (!is_token(text))
    return Err{HttpError::InvalidMethod};
  return Method(std::string(text));
}

Result<StatusCode, HttpError> StatusCode::from(std::uint16_t code) {
  // Any three-digit code is accepted, not only registered ones.
  if (code < 100 || code > 999)
    return Err{HttpError::InvalidStatusCode};
  return StatusCode(code);
}

std::span<const std::uint8_t> HttpBody::bytes() const {
  if (const auto* owned = std::get_if<std::vector<std::uint8_t>>(&bytes_))
    return *owned;
  return std::get<std::span<const std::uint8_t>>(bytes_);
}

// An owned vector is moved out; a borrowed span is copied.
std::vector<std::uint8_t> HttpBody::into_owned() && {
  if (auto* owned = std::get_if<std::vector<std::uint8_t>>(&bytes_))
    return std::move(*owned);
  auto view = std::get<std::span<const std::uint8_t>>(bytes_);
  return std::vector<std::uint8_t>(view.begin(), view.end());
}

bool operator==(const HttpBody& a, const HttpBody& b) {
  auto x = a.bytes();
  auto y = b.bytes();
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace sigmo
