/*
 * Parses URLs by the standard's basic URL parser and derives their origins. Url::parse turns the
 * input into trimmed UTF-32 with prepare_input, then UrlParser walks it one code point at a time,
 * dispatching on state_ and writing scheme, user info, host, port, path segments or opaque path,
 * query and fragment into its Url; run ends with one step at end of input and caches the
 * serialization in href_. Relative input copies parts from the base Url, which the parser only
 * reads. An Origin is either a scheme, host and port tuple or an opaque value with its own number.
 */
#include "lib/url.h"

#include "lib/ascii.h"
#include "lib/text.h"
#include "url_encoding.h"
#include "url_host.h"

#include <atomic>
#include <cstddef>

namespace sigmo {

using namespace url_encoding;

namespace {

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Covers every C0 control, 0x00 to 0x1F, and the space 0x20.
bool is_c0_control_or_space(char32_t c) {
  return c <= 0x20;
}
bool is_tab_or_newline(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// Decodes the input and drops what the parser never sees: leading and trailing C0 controls and
// spaces, and every tab and newline.
std::u32string prepare_input(std::string_view input) {
  // Ill-formed UTF-8 turns into U+FFFD here, so encoding never makes a parse fail.
  std::u32string decoded = decode_utf8_lossy(input);
  size_t begin = 0;
  size_t end = decoded.size();
  while (begin < end && is_c0_control_or_space(decoded[begin]))
    ++begin;
  while (end > begin && is_c0_control_or_space(decoded[end - 1]))
    --end;
  std::u32string cleaned;
  cleaned.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (!is_tab_or_newline(decoded[i]))
      cleaned.push_back(decoded[i]);
  }
  return cleaned;
}

// Works on std::string and std::u32string alike; "C|" counts as well as "C:".
template <class String> bool is_windows_drive_letter(const String& text) {
  return text.size() == 2 && is_ascii_alpha(char32_t(text[0])) &&
         (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// "C:" or "C|" followed by the end or by "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::u32string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
    return false;
  if (text.size() == 2)
    return true;
  char32_t third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// The "%2e" match ignores case, so "%2E" is a dot segment too.
bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
         equals_ignoring_ascii_case(segment, "%2e.") ||
         equals_ignoring_ascii_case(segment, "%2e%2e");
}

} // namespace

// The standard's basic URL parser, without state override: one object per parse, on the caller's
// thread. Each state handler consumes the code point at `pointer_`; "decrease pointer by 1" has
// the handler see the same code point again in the next state.
class UrlParser {
public:
  // base_ is kept as a pointer, so a base must outlive run; null means no base.
  UrlParser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // Each code point gets one step, then one more with kEndOfInput once pointer_ reaches the size:
  // "a:" steps at 0, 1 and 2. A handler that lowered pointer_ has the increment bring it to the
  // code point it wants read next.
  Result<Url, UrlError> run() {
    while (true) {
      SIGMO_TRY(step(at(pointer_)));
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size()))
        break;
      ++pointer_;
    }
    url_.href_ = url_.serialize();
    return std::move(url_);
  }

private:
  // Positions before 0, or at or past the end, read as kEndOfInput.
  char32_t at(std::ptrdiff_t index) const {
    return index >= 0 && index < static_cast<std::ptrdiff_t>(input_.size()) ? input_[index]
                                                                            : kEndOfInput;
  }
  char32_t next() const { return at(pointer_ + 1); }
  std::u32string_view rest_from_pointer() const {
    return std::u32string_view(input_).substr(static_cast<size_t>(pointer_));
  }
  bool special() const { return special_; }
  // special_ is cached here, so the scheme must change only through this method.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = url_.is_special();
  }
  // A backslash counts as a slash only in special schemes such as http.
  bool is_slash(char32_t c) const { return c == '/' || (special() && c == '\\'); }
  bool ends_authority(char32_t c) const {
    return c == kEndOfInput || c == '?' || c == '#' || is_slash(c);
  }
  void reprocess() { --pointer_; }

  Result<Unit, UrlError> step(char32_t c) {
    switch (state_) {
    case State::SchemeStart:
      return scheme_start(c);
    case State::Scheme:
      return scheme(c);
    case State::NoScheme:
      return no_scheme(c);
    case State::SpecialRelativeOrAuthority:
      return special_relative_or_authority(c);
    case State::PathOrAuthority:
      return path_or_authority(c);
    case State::Relative:
      return relative(c);
    case State::RelativeSlash:
      return relative_slash(c);
    case State::SpecialAuthoritySlashes:
      return special_authority_slashes(c);
    case State::SpecialAuthorityIgnoreSlashes:
      return special_authority_ignore_slashes(c);
    case State::Authority:
      return authority(c);
    case State::Host:
      return host(c);
    case State::Port:
      return port(c);
    case State::File:
      return file(c);
    case State::FileSlash:
      return file_slash(c);
    case State::FileHost:
      return file_host(c);
    case State::PathStart:
      return path_start(c);
    case State::Path:
      return path(c);
    case State::OpaquePath:
      return opaque_path(c);
    case State::Query:
      return query(c);
    case State::Fragment:
      return fragment(c);
    }
    return Unit{};
  }

  Result<Unit, UrlError> scheme_start(char32_t c) {
    if (is_ascii_alpha(c)) {
      buffer_.push_back(ascii_lower(c));
      state_ = State::Scheme;
    } else {
      state_ = State::NoScheme;
      reprocess();
    }
    return Unit{};
  }

  Result<Unit, UrlError> scheme(char32_t c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(ascii_lower(c));
    } else if (c == ':') {
      // At ":" the scheme is fixed and the next state chosen: file; a special scheme equal to the
      // base's, so "http:x" against an http base can be relative; any other special scheme; "x:/"
      // going on to path-or-authority past its "/"; or an opaque path, as in "mailto:a".
      set_scheme(encode_utf8(buffer_));
      buffer_.clear();
      if (url_.scheme_ == "file") {
        state_ = State::File;
      } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
        state_ = State::SpecialRelativeOrAuthority;
      } else if (special()) {
        state_ = State::SpecialAuthoritySlashes;
      } else if (next() == '/') {
        state_ = State::PathOrAuthority;
        ++pointer_;
      } else {
        url_.opaque_path_ = "";
        state_ = State::OpaquePath;
      }
    } else {
      // Not a scheme after all: read the whole input again as a relative reference.
      buffer_.clear();
      state_ = State::NoScheme;
      // Set to -1 so that run's increment restarts at 0.
      pointer_ = -1;
    }
    return Unit{};
  }

  Result<Unit, UrlError> no_scheme(char32_t c) {
    // Without a base, or against a base with an opaque path unless the input is a fragment,
    // scheme-less input fails; "#f" against "mailto:a" keeps the base's path and query.
    if (!base_ || (base_->has_opaque_path() && c != '#'))
      return Err{UrlError::MissingSchemeNonRelativeUrl};
    if (base_->has_opaque_path()) {
      set_scheme(base_->scheme_);
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      url_.fragment_ = "";
      state_ = State::Fragment;
    } else {
      state_ = base_->scheme_ == "file" ? State::File : State::Relative;
      reprocess();
    }
    return Unit{};
  }

  Result<Unit, UrlError> special_relative_or_authority(char32_t c) {
    // Both slashes of "//" are consumed here.
    if (c == '/' && next() == '/') {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      state_ = State::Relative;
      reprocess();
    }
    return Unit{};
  }

  Result<Unit, UrlError> path_or_authority(char32_t c) {
    if (c == '/') {
      state_ = State::Authority;
    } else {
      state_ = State::Path;
      reprocess();
    }
    return Unit{};
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  Result<Unit, UrlError> relative(char32_t c) {
    set_scheme(base_->scheme_);
    if (is_slash(c)) {
      state_ = State::RelativeSlash;
      return Unit{};
    }
    copy_authority_from_base();
    url_.segments_ = base_->segments_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEndOfInput) {
      url_.query_.reset();
      shorten_path();
      state_ = State::Path;
      reprocess();
    }
    return Unit{};
  }

  Result<Unit, UrlError> relative_slash(char32_t c) {
    // In special schemes "\" works like "/", so "\\host" reads an authority.
    if (special() && (c == '/' || c == '\\')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::Authority;
    } else {
      copy_authority_from_base();
      state_ = State::Path;
      reprocess();
    }
    return Unit{};
  }

  Result<Unit, UrlError> special_authority_slashes(char32_t c) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    // Both slashes are skipped when present; otherwise the code point is read again in the next
    // state, which skips any run of slashes.
    if (c == '/' && next() == '/')
      ++pointer_;
    else
      reprocess();
    return Unit{};
  }

  Result<Unit, UrlError> special_authority_ignore_slashes(char32_t c) {
    if (c != '/' && c != '\\') {
      state_ = State::Authority;
      reprocess();
    }
    return Unit{};
  }

  Result<Unit, UrlError> authority(char32_t c) {
    if (c == '@') {
      // Only the last "@" ends the user info; earlier ones belong to it.
      if (at_sign_seen_)
        buffer_.insert(0, U"%40");
      // An earlier "@" stays in the user info as "%40", put before the next part's code points.
      at_sign_seen_ = true;
      append_userinfo();
      buffer_.clear();
    } else if (ends_authority(c)) {
      // "user@" with nothing after it has no host.
      if (at_sign_seen_ && buffer_.empty())
        return Err{UrlError::HostMissing};
      // Rewinds to the host's first code point: at "/" in "host/" the buffer holds four code
      // points, so pointer_ moves back five and run's increment lands on "h".
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_.push_back(c);
    }
    return Unit{};
  }

  void append_userinfo() {
    for (char32_t c : buffer_) {
      // Only the first ":" splits user from password, and that holds across "@"s; later ones are
      // part of the password.
      if (c == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_, c,
                             EncodeSet::Userinfo);
    }
  }

  Result<Unit, UrlError> host(char32_t c) {
    // A ":" inside "[...]" belongs to an IPv6 address, not to a port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty())
        return Err{UrlError::HostMissing};
      url_.host_ = SIGMO_TRY(url_host::parse_host(buffer_, !special()));
      buffer_.clear();
      state_ = State::Port;
    } else if (ends_authority(c)) {
      // The terminator is read again by PathStart; only special schemes need a non-empty host.
      reprocess();
      if (special() && buffer_.empty())
        return Err{UrlError::HostMissing};
      url_.host_ = SIGMO_TRY(url_host::parse_host(buffer_, !special()));
      buffer_.clear();
      state_ = State::PathStart;
    } else {
      if (c == '[')
        inside_brackets_ = true;
      if (c == ']')
        inside_brackets_ = false;
      buffer_.push_back(c);
    }
    return Unit{};
  }

  Result<Unit, UrlError> port(char32_t c) {
    if (is_ascii_digit(c)) {
      buffer_.push_back(c);
      return Unit{};
    }
    // A non-digit that does not end the authority, as in "h:8a", is an error.
    if (!ends_authority(c))
      return Err{UrlError::PortInvalid};
    if (!buffer_.empty()) {
      uint32_t value = 0;
      // Checked after every digit, so a long string of digits fails before uint32_t could
      // overflow; "65536" fails at its last digit.
      for (char32_t digit : buffer_) {
        value = value * 10 + (digit - '0');
        if (value > 0xFFFF)
          return Err{UrlError::PortOutOfRange};
      }
      auto port = static_cast<uint16_t>(value);
      if (port == default_port(url_.scheme_))
        url_.port_.reset();
      else
        url_.port_ = port;
      buffer_.clear();
    }
    state_ = State::PathStart;
    reprocess();
    return Unit{};
  }

  bool base_is_file() const { return base_ && base_->scheme_ == "file"; }

  Result<Unit, UrlError> file(char32_t c) {
    // The host is set to empty before any branch, so a file URL read without a base still has one.
    set_scheme("file");
    url_.host_ = "";
    if (c == '/' || c == '\\') {
      state_ = State::FileSlash;
    } else if (base_is_file()) {
      url_.host_ = base_->host_;
      url_.segments_ = base_->segments_;
      url_.query_ = base_->query_;
      if (c == '?') {
        start_query();
      } else if (c == '#') {
        start_fragment();
      } else if (c != kEndOfInput) {
        url_.query_.reset();
        // A drive letter ahead, as in "C|/x", replaces the base's whole path instead of just its
        // last segment.
        if (!starts_with_windows_drive_letter(rest_from_pointer()))
          shorten_path();
        else
          url_.segments_.clear();
        state_ = State::Path;
        reprocess();
      }
    } else {
      state_ = State::Path;
      reprocess();
    }
    return Unit{};
  }

  Result<Unit, UrlError> file_slash(char32_t c) {
    if (c == '/' || c == '\\') {
      state_ = State::FileHost;
      return Unit{};
    }
    if (base_is_file()) {
      url_.host_ = base_->host_;
      // A path relative to the drive root keeps the base's drive.
      if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->segments_.empty() &&
          is_normalized_windows_drive_letter(base_->segments_.front()))
        url_.segments_.push_back(base_->segments_.front());
    }
    state_ = State::Path;
    reprocess();
    return Unit{};
  }

  Result<Unit, UrlError> file_host(char32_t c) {
    if (!(c == kEndOfInput || c == '/' || c == '\\' || c == '?' || c == '#')) {
      buffer_.push_back(c);
      return Unit{};
    }
    reprocess();
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/..." has no host: the drive letter starts the path.
      path_buffer_ = encode_utf8(buffer_);
      buffer_.clear();
      state_ = State::Path;
    } else if (buffer_.empty()) {
      url_.host_ = "";
      state_ = State::PathStart;
    } else {
      std::string host = SIGMO_TRY(url_host::parse_host(buffer_, !special()));
      // "localhost" is stored as the empty host.
      url_.host_ = host == "localhost" ? "" : std::move(host);
      buffer_.clear();
      state_ = State::PathStart;
    }
    return Unit{};
  }

  Result<Unit, UrlError> path_start(char32_t c) {
    // In special schemes one leading slash or backslash is consumed; a non-special URL also starts
    // its query or fragment here when no path comes first.
    if (special()) {
      state_ = State::Path;
      if (c != '/' && c != '\\')
        reprocess();
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEndOfInput) {
      state_ = State::Path;
      if (c != '/')
        reprocess();
    }
    return Unit{};
  }

  Result<Unit, UrlError> path(char32_t c) {
    if (!(c == kEndOfInput || is_slash(c) || c == '?' || c == '#')) {
      append_percent_encoded(path_buffer_, c, EncodeSet::Path);
      return Unit{};
    }
    bool more_segments_follow = is_slash(c);
    // Example: "/a/b/.." pops b at the end and adds an empty segment, giving "/a/"; in "/a/b/../"
    // the slash after ".." adds nothing and the final empty buffer becomes the empty segment.
    if (is_double_dot_segment(path_buffer_)) {
      shorten_path();
      if (!more_segments_follow)
        url_.segments_.emplace_back();
    } else if (is_single_dot_segment(path_buffer_)) {
      if (!more_segments_follow)
        url_.segments_.emplace_back();
    } else {
      // The first segment of a file path turns "C|" into "C:".
      if (url_.scheme_ == "file" && url_.segments_.empty() && is_windows_drive_letter(path_buffer_))
        path_buffer_[1] = ':';
      url_.segments_.push_back(path_buffer_);
    }
    path_buffer_.clear();
    if (c == '?')
      start_query();
    if (c == '#')
      start_fragment();
    return Unit{};
  }

  // opaque_path_ holds a value whenever this state is reached, set in scheme or no_scheme.
  Result<Unit, UrlError> opaque_path(char32_t c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c == ' ') {
      // A space just before the query or fragment is encoded, so that the serialization without
      // them does not end in a space that a second parse would strip.
      char32_t following = next();
      *url_.opaque_path_ += (following == '?' || following == '#') ? "%20" : " ";
    } else if (c != kEndOfInput) {
      append_percent_encoded(*url_.opaque_path_, c, EncodeSet::C0Control);
    }
    return Unit{};
  }

  Result<Unit, UrlError> query(char32_t c) {
    // The query is kept as code points and percent-encoded in one go at "#" or the end, with a
    // separate encode set for special schemes.
    if (c == '#' || c == kEndOfInput) {
      *url_.query_ +=
          percent_encode(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      buffer_.clear();
      if (c == '#')
        start_fragment();
    } else {
      buffer_.push_back(c);
    }
    return Unit{};
  }

  Result<Unit, UrlError> fragment(char32_t c) {
    // The "#" itself is not stored; each later code point is encoded into the fragment.
    if (c != kEndOfInput)
      append_percent_encoded(*url_.fragment_, c, EncodeSet::Fragment);
    return Unit{};
  }

  void start_query() {
    url_.query_ = "";
    state_ = State::Query;
  }

  void start_fragment() {
    url_.fragment_ = "";
    state_ = State::Fragment;
  }

  // Removes the last segment, except that a file URL keeps its drive letter.
  void shorten_path() {
    auto& segments = url_.segments_;
    if (url_.scheme_ == "file" && segments.size() == 1 &&
        is_normalized_windows_drive_letter(segments.front()))
      return;
    if (!segments.empty())
      segments.pop_back();
  }

  std::u32string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::ptrdiff_t pointer_ = 0;
  // Code points of the scheme, authority, host, port and query being read.
  std::u32string buffer_;
  // The path segment being read, already percent-encoded.
  std::string path_buffer_;
  // Whether an "@" has been seen in the authority.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Whether the scheme read so far is special; asked for nearly every code point.
  bool special_ = false;
};

// Each error has a sentence; a value outside these cases gets the generic text.
std::string_view describe(UrlError error) {
  switch (error) {
  case UrlError::MissingSchemeNonRelativeUrl:
    return "not an absolute URL, and no base URL it could be relative to";
  case UrlError::HostMissing:
    return "the URL needs a host but has none";
  case UrlError::PortOutOfRange:
    return "the port is larger than 65535";
  case UrlError::PortInvalid:
    return "the port is not a decimal number";
  case UrlError::HostInvalidCodePoint:
    return "the host contains a character that hosts may not contain";
  case UrlError::DomainInvalidCodePoint:
    return "the domain contains a character that domains may not contain";
  case UrlError::DomainToAscii:
    return "the domain is not a valid internationalized domain name";
  case UrlError::Ipv4TooManyParts:
    return "the IPv4 address has more than four parts";
  case UrlError::Ipv4NonNumericPart:
    return "the IPv4 address has a part that is not a number";
  case UrlError::Ipv4OutOfRangePart:
    return "the IPv4 address has a part that is too large";
  case UrlError::Ipv6Unclosed:
    return "the IPv6 address lacks its closing \"]\"";
  case UrlError::Ipv6InvalidCompression:
    return "the IPv6 address begins with a single \":\"";
  case UrlError::Ipv6TooManyPieces:
    return "the IPv6 address has more than eight pieces";
  case UrlError::Ipv6MultipleCompression:
    return "the IPv6 address has more than one \"::\"";
  case UrlError::Ipv6InvalidCodePoint:
    return "the IPv6 address contains an invalid character";
  case UrlError::Ipv6TooFewPieces:
    return "the IPv6 address has fewer than eight pieces";
  case UrlError::Ipv4InIpv6TooManyPieces:
    return "the IPv6 address has too many pieces before its IPv4 part";
  case UrlError::Ipv4InIpv6InvalidCodePoint:
    return "the IPv4 part of the IPv6 address contains an invalid character";
  case UrlError::Ipv4InIpv6OutOfRangePart:
    return "the IPv4 part of the IPv6 address has a number above 255";
  case UrlError::Ipv4InIpv6TooFewParts:
    return "the IPv4 part of the IPv6 address has fewer than four numbers";
  }
  return "invalid URL";
}

// Special schemes: file, and those with a default port: http, https, ws, wss and ftp.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws")
    return 80;
  if (scheme == "https" || scheme == "wss")
    return 443;
  if (scheme == "ftp")
    return 21;
  return std::nullopt;
}

// ---- Origin ----

Origin Origin::opaque() {
  // Counts from 1, so each call gets a new number and opaque origins from separate calls never
  // compare equal; relaxed order suffices, as only uniqueness matters.
  static std::atomic<uint64_t> last_id{0};
  Origin origin;
  origin.opaque_id_ = last_id.fetch_add(1, std::memory_order_relaxed) + 1;
  return origin;
}

Origin Origin::tuple(std::string scheme, std::string host, std::optional<uint16_t> port) {
  Origin origin;
  // So ("http", "h", 80) and ("http", "h", none) are the same origin.
  if (port == default_port(scheme))
    port.reset();
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  origin.port_ = port;
  return origin;
}

std::string Origin::serialize() const {
  if (is_opaque())
    return "null";
  std::string out = scheme_ + "://" + host_;
  if (port_)
    out += ":" + std::to_string(*port_);
  return out;
}

// Opaque origins are equal only when they carry the same number.
bool operator==(const Origin& a, const Origin& b) {
  if (a.is_opaque() || b.is_opaque())
    return a.opaque_id_ == b.opaque_id_;
  return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

// ---- Url ----

Result<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(prepare_input(input), base).run();
}

const std::string& Url::host() const {
  // A static empty string lets a reference be returned when there is no host.
  static const std::string no_host;
  return host_ ? *host_ : no_host;
}

std::optional<uint16_t> Url::port_or_default() const {
  return port_ ? port_ : default_port(scheme_);
}

// Each segment is written after a "/": [a, ""] gives "/a/" and no segments give "". An opaque path
// is returned as it is.
std::string Url::path() const {
  if (opaque_path_)
    return *opaque_path_;
  std::string out;
  for (const std::string& segment : segments_)
    out += "/" + segment;
  return out;
}

std::string Url::serialize(bool exclude_fragment) const {
  std::string out = scheme_ + ":";
  // For the branch below: "x:/.//p" parses to segments ["", "p"] without a host and serializes
  // back to the same text.
  if (host_) {
    out += "//";
    // User info is written only when one of its parts is non-empty; a password without a username
    // gives ":p@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty())
        out += ":" + password_;
      out += "@";
    }
    out += *host_;
    if (port_)
      out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && segments_.size() > 1 && segments_.front().empty()) {
    // Without "/." a path starting with "//" would read as a host on the next parse.
    out += "/.";
  }
  out += path();
  if (query_)
    out += "?" + *query_;
  if (!exclude_fragment && fragment_)
    out += "#" + *fragment_;
  return out;
}

Origin Url::origin() const {
  // A blob URL takes the origin of the URL in its path when that is http or https; otherwise, like
  // every scheme not listed below, file included, it gets a new opaque origin on each call, so two
  // calls on one URL give unequal origins.
  if (scheme_ == "blob") {
    Result<Url, UrlError> inner = Url::parse(path());
    if (inner.ok() && (inner->scheme_ == "http" || inner->scheme_ == "https"))
      return inner->origin();
    return Origin::opaque();
  }
  if (scheme_ == "ftp" || scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" ||
      scheme_ == "wss")
    return Origin::tuple(scheme_, *host_, port_);
  return Origin::opaque();
}

} // namespace sigmo
