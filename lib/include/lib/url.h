// Absolute URLs after the WHATWG URL standard: parsing (with an optional base URL for relative
// references), the standard's serialization, and origins with same-origin comparison.
//
// `Url` and `Origin` are plain values: a `Url` never changes after `parse` built it, so copies may
// be read and compared on any thread without a lock.
#pragma once

#include "lib/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sigmo {

// Why a parse failed; the names follow the standard's validation errors that end in failure.
enum class UrlError {
  MissingSchemeNonRelativeUrl, // relative input without a usable base URL
  HostMissing,                 // a special URL, or user info, with an empty host
  PortOutOfRange,              // a port above 65535
  PortInvalid,                 // a port with a character that is not a digit
  HostInvalidCodePoint,        // an opaque host with a forbidden host code point
  DomainInvalidCodePoint,      // a domain with a forbidden domain code point
  DomainToAscii,               // IDNA refused the domain, or it maps to nothing
  Ipv4TooManyParts,
  Ipv4NonNumericPart,
  Ipv4OutOfRangePart,
  Ipv6Unclosed,
  Ipv6InvalidCompression,
  Ipv6TooManyPieces,
  Ipv6MultipleCompression,
  Ipv6InvalidCodePoint,
  Ipv6TooFewPieces,
  Ipv4InIpv6TooManyPieces,
  Ipv4InIpv6InvalidCodePoint,
  Ipv4InIpv6OutOfRangePart,
  Ipv4InIpv6TooFewParts,
};

// A readable English sentence for the error, for logs.
std::string_view describe(UrlError error);

// True for the special schemes: ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme (ftp 21, http 80, https 443, ws 80, wss 443); none for the
// others, "file" included.
std::optional<uint16_t> default_port(std::string_view scheme);

// An origin: either a tuple of scheme, host and port, or an opaque origin that equals only itself
// and its copies (each `Origin::opaque()` is a new, unique one).
class Origin {
public:
  static Origin opaque();
  static Origin tuple(std::string scheme, std::string host, std::optional<uint16_t> port);

  bool is_opaque() const { return opaque_id_ != 0; }
  // Empty for an opaque origin.
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // Absent for the scheme's default port, and for an opaque origin.
  std::optional<uint16_t> port() const { return port_; }

  // "scheme://host[:port]", or "null" for an opaque origin.
  std::string serialize() const;

  // Same origin: equal tuples, or the very same opaque origin.
  friend bool operator==(const Origin& a, const Origin& b);

private:
  Origin() = default;

  uint64_t opaque_id_ = 0; // 0 for a tuple origin
  std::string scheme_;
  std::string host_;
  std::optional<uint16_t> port_;
};

class UrlParser;

class Url {
public:
  // Parses `input` (UTF-8; invalid sequences count as U+FFFD) with the standard's basic URL
  // parser. Without `base`, only absolute URLs parse; with it, relative references resolve
  // against it.
  static Result<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

  // Lower case, without the ":".
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialized host: a lower-case domain, dotted IPv4, "[...]" IPv6, or an opaque host.
  // Empty when the URL has none, and for the empty host of "file:///".
  const std::string& host() const;
  bool has_host() const { return host_.has_value(); }
  // Absent when the URL has no port or gave the scheme's default port.
  std::optional<uint16_t> port() const { return port_; }
  std::optional<uint16_t> port_or_default() const;
  // The serialized path: "/"-joined segments, or the opaque path of URLs such as "about:blank".
  std::string path() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  // The path segments, percent-encoded; empty for an opaque path.
  const std::vector<std::string>& path_segments() const { return segments_; }
  // Without the leading "?" / "#"; absent when the URL has none, empty when it ends in "?" / "#".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // The URL's serialization.
  const std::string& href() const { return href_; }
  std::string serialize(bool exclude_fragment = false) const;

  bool is_special() const { return is_special_scheme(scheme_); }
  // A tuple origin for ftp, http, https, ws and wss (and for blob: URLs wrapping an http or https
  // URL); a new opaque origin for everything else, "file" included.
  Origin origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
  friend class UrlParser;
  Url() = default;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  std::vector<std::string> segments_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

} // namespace sigmo
