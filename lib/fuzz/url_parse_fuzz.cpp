// URL parsing with and without a base: a parsed URL's serialization parses again to the same URL
// (the standard's serializer is idempotent), its parts agree with the serialization, and origins
// compare as the standard says.
#include "fuzz_input.h"

#include "lib/text.h"
#include "lib/url.h"

#include <string>

namespace {

using sigmo::Url;
using sigmo::fuzz::check;

// Printable ASCII: an opaque path keeps its spaces.
bool is_printable_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x7E || static_cast<unsigned char>(c) < 0x20)
      return false;
  }
  return true;
}

void check_url(const Url& url) {
  const std::string& href = url.href();
  check(is_printable_ascii(href), "a serialized URL is printable ASCII");
  check(href == url.serialize(), "href is the serialization");
  check(href.starts_with(url.scheme() + ":"), "the serialization starts with the scheme");
  const std::string without_fragment = url.serialize(/*exclude_fragment=*/true);
  check(href.starts_with(without_fragment), "leaving out the fragment cuts the end");
  check(url.fragment().has_value() == (href.size() != without_fragment.size()),
        "only a fragment is left out");

  const auto again = Url::parse(href);
  check(again.ok(), "a serialized URL parses again");
  check(again->href() == href, "parsing the serialization gives the same URL");
  check(again->scheme() == url.scheme() && again->host() == url.host() &&
            again->port() == url.port() && again->path() == url.path() &&
            again->query() == url.query() && again->fragment() == url.fragment(),
        "the parts survive a round trip");

  const sigmo::Origin origin = url.origin();
  const sigmo::Origin origin_again = again->origin();
  if (origin.is_opaque()) {
    check(origin_again.is_opaque() && !(origin == origin_again) && origin == origin,
          "an opaque origin equals only itself");
    check(origin.serialize() == "null", "an opaque origin serializes as null");
  } else {
    check(origin == origin_again, "equal URLs have the same tuple origin");
    check(origin.serialize() == origin_again.serialize(), "same origins serialize alike");
    const auto from_origin = Url::parse(origin.serialize());
    check(from_origin.ok() && from_origin->origin() == origin,
          "a tuple origin's serialization is a URL of that origin");
  }
  check(!url.port() || url.port() != sigmo::default_port(url.scheme()),
        "a default port is never kept");
}

} // namespace

// The input is "base\0input"; without a NUL byte it is parsed without a base.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sigmo::fuzz::FuzzInput input(data, size);
  const std::string_view first = input.field();
  if (input.empty()) {
    if (auto url = Url::parse(first))
      check_url(*url);
    return 0;
  }
  const std::string_view relative = input.rest();
  auto base = Url::parse(first);
  if (!base)
    return 0;
  check_url(*base);
  if (auto url = Url::parse(relative, &*base))
    check_url(*url);
  return 0;
}
