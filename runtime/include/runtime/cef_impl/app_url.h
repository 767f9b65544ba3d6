// Whether a URL is one of a web view's own custom-protocol pages: the web view's scheme ("http"
// or "https") and a host made of a protocol name and ".localhost", without user name or
// password. The web view's `app_url` (its start URL when it is such a page) decides whether
// renderer recovery acts on it; the same test tells the web view's own origins from foreign ones.
//
// Pure functions; any thread.
#pragma once

#include "lib/url.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// Whether the URL's host text equals one of the names byte for byte; false without a host.
bool url_in_list(const std::vector<std::string>& hosts, const sigmo::Url& url);

// The parsed start URL when it is absent-free, parses as an absolute URL, `scheme` is exactly
// "http" or "https" and equals the URL's scheme, it carries no user name or password and its
// host is one of `hosts`; otherwise none.
std::optional<sigmo::Url> matches_url_list(const std::optional<std::string>& start_url,
                                           const std::vector<std::string>& hosts,
                                           std::string_view scheme);

} // namespace runtime
