// HTTP request and response values: header names and values, the header map, methods, status
// codes and bodies. Plain values with no I/O; every check happens where a value is made, so a
// value that exists is valid. They hold no lock: one owner at a time, which may move them to
// another thread (a request travels to a protocol worker, a response back from any thread).
#pragma once

#include "lib/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sigmo {

enum class HttpError {
  InvalidHeaderName,
  InvalidHeaderValue,
  InvalidMethod,
  InvalidStatusCode,
};

// A header name: one or more token characters, kept in lower case, so "Accept" and "accept"
// are the same name.
class HeaderName {
public:
  static Result<HeaderName, HttpError> parse(std::string_view text);

  std::string_view as_str() const { return text_; }

  friend bool operator==(const HeaderName&, const HeaderName&) = default;

private:
  explicit HeaderName(std::string lower) : text_(std::move(lower)) {}
  std::string text_;
};

// A header value: bytes, not necessarily text. Refused when it holds a control byte (below
// 0x20 other than tab, or 0x7F); bytes from 0x80 up are allowed.
class HeaderValue {
public:
  static Result<HeaderValue, HttpError> parse(std::string_view bytes);

  std::string_view bytes() const { return bytes_; }

  // Every byte is visible ASCII (0x20 to 0x7E) or tab.
  bool is_visible_ascii() const;

  friend bool operator==(const HeaderValue&, const HeaderValue&) = default;

private:
  explicit HeaderValue(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
};

struct Header {
  HeaderName name;
  HeaderValue value;
  friend bool operator==(const Header&, const Header&) = default;
};

// Headers in a multimap grouped by name: names in the order of their first insertion, each
// name's values together in insertion order (append A:1, B:2, A:3 iterates A:1, A:3, B:2).
// Lookups take any text and match names without regard to letter case; text that is no valid
// name simply matches nothing.
class HeaderMap {
public:
  using const_iterator = std::vector<Header>::const_iterator;

  void append(HeaderName name, HeaderValue value);

  // Parses both and appends; the map is unchanged when either is refused.
  Result<Unit, HttpError> append(std::string_view name, std::string_view value);

  // The first value of the name, or null.
  const HeaderValue* first(std::string_view name) const;

  // Every value of the name, in order (empty when absent).
  std::span<const Header> all(std::string_view name) const;

  // Replaces the first value of the name where it stands; answers false, changing nothing,
  // when the name is absent.
  bool replace_first(std::string_view name, HeaderValue value);

  // Removes every value of the name; answers how many were removed.
  std::size_t remove(std::string_view name);

  bool contains(std::string_view name) const { return first(name) != nullptr; }

  // Number of (name, value) pairs.
  std::size_t size() const { return headers_.size(); }
  bool empty() const { return headers_.empty(); }

  const_iterator begin() const { return headers_.begin(); }
  const_iterator end() const { return headers_.end(); }

  friend bool operator==(const HeaderMap&, const HeaderMap&) = default;

private:
  // Index range [first, last) of the name's group, or an empty range at the end.
  std::pair<std::size_t, std::size_t> group(std::string_view name) const;

  std::vector<Header> headers_;
};

// A request method: any token, kept verbatim ("GET" and "get" are different methods; an
// extension method passes unchanged).
class Method {
public:
  static Result<Method, HttpError> parse(std::string_view text);
  static Method get() { return Method("GET"); }
  static Method post() { return Method("POST"); }

  std::string_view as_str() const { return text_; }

  friend bool operator==(const Method&, const Method&) = default;

private:
  explicit Method(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A status code from 100 to 999.
class StatusCode {
public:
  static Result<StatusCode, HttpError> from(std::uint16_t code);
  static StatusCode ok() { return StatusCode(200); }

  std::uint16_t value() const { return code_; }

  friend bool operator==(StatusCode, StatusCode) = default;

private:
  explicit StatusCode(std::uint16_t code) : code_(code) {}
  std::uint16_t code_;
};

enum class HttpVersion { Http09, Http10, Http11, Http2, Http3 };

// A response body: owned bytes, or a view of bytes that live for the whole run (compiled-in
// assets), which is never freed. Bodies compare by content.
class HttpBody {
public:
  HttpBody() = default;
  HttpBody(std::vector<std::uint8_t> owned) : bytes_(std::move(owned)) {}

  // `bytes` must stay valid until the process ends.
  static HttpBody borrowed_for_run(std::span<const std::uint8_t> bytes) {
    HttpBody body;
    body.bytes_ = bytes;
    return body;
  }

  std::span<const std::uint8_t> bytes() const;
  bool is_owned() const { return bytes_.index() == 0; }

  // The bytes as an owned vector (a copy when borrowed).
  std::vector<std::uint8_t> into_owned() &&;

  friend bool operator==(const HttpBody& a, const HttpBody& b);

private:
  std::variant<std::vector<std::uint8_t>, std::span<const std::uint8_t>> bytes_;
};

struct HttpRequest {
  Method method = Method::get();
  std::string uri; // the URL's serialization
  HttpVersion version = HttpVersion::Http11;
  HeaderMap headers;
  std::vector<std::uint8_t> body;

  friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

struct HttpResponse {
  StatusCode status = StatusCode::ok();
  HttpVersion version = HttpVersion::Http11;
  HeaderMap headers;
  HttpBody body;

  friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

} // namespace sigmo
