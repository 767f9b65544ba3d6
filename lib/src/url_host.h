// Host parsing for the URL parser: domains (with IDNA for non-ASCII names when the build has it),
// IPv4 in all the number forms the standard accepts, IPv6, and opaque hosts of non-special
// schemes. Pure functions.
#pragma once

#include "lib/result.h"
#include "lib/url.h"

#include <string>
#include <string_view>

namespace sigmo::url_host {

// Parses the host text of an authority and answers its serialization. `opaque` is set for
// non-special schemes, whose hosts are kept as written apart from percent-encoding.
Result<std::string, UrlError> parse_host(std::u32string_view input, bool opaque);

} // namespace sigmo::url_host
