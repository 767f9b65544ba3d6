/*
 * Decides whether an optional start URL points at one of the app's own hosts. matches_url_list
 * parses the URL and requires the requested scheme to be http or https and equal to the URL's
 * scheme. It rejects any URL carrying a username or password, then accepts only when url_in_list
 * finds the host in the list.
 */
#include "runtime/cef_impl/app_url.h"

#include <algorithm>

namespace runtime {

bool url_in_list(const std::vector<std::string>& hosts, const sigmo::Url& url) {
  if (!url.has_host()) {
    return false;
  }
  // Plain equality on the host string, with no case folding or subdomain matching: "a.b" does not
  // match "x.a.b".
  return std::find(hosts.begin(), hosts.end(), url.host()) != hosts.end();
}

std::optional<sigmo::Url> matches_url_list(const std::optional<std::string>& start_url,
                                           const std::vector<std::string>& hosts,
                                           std::string_view scheme) {
  if (!start_url) {
    return std::nullopt;
  }
  auto url = sigmo::Url::parse(*start_url);
  if (!url.ok()) {
    return std::nullopt;
  }
  // This checks the scheme argument, not the URL, so any other requested scheme rejects every URL.
  if (scheme != "http" && scheme != "https") {
    return std::nullopt;
  }
  if (url->scheme() != scheme || !url->username().empty() || !url->password().empty()) {
    return std::nullopt;
  }
  if (!url_in_list(hosts, *url)) {
    return std::nullopt;
  }
  return std::move(url).value();
}

} // namespace runtime
