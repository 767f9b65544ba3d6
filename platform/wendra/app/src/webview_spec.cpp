#include "wendra/webview_spec.h"

#include "lib/url.h"

#include <utility>

namespace wendra {
namespace {

std::string scheme_of(const WindowConfig& config) {
  return config.use_https_scheme ? "https" : "http";
}

} // namespace

std::string webview_start_url(const WindowConfig& config) {
  if (sigmo::Url::parse(config.url).ok())
    return config.url;
  std::string_view page = config.url;
  // "/index.html" names the same page as "index.html"; without this it would become a path
  // with an empty first segment, which no asset key has.
  while (page.starts_with('/'))
    page.remove_prefix(1);
  return scheme_of(config) + "://" + std::string(app_host) + "/" + std::string(page);
}

NavigationFilter app_navigation_filter(std::string scheme) {
  return [scheme = std::move(scheme)](const sigmo::Url& url) {
    if (url.scheme() == "about" && url.path() == "blank")
      return true;
    // The URL's own scheme, not its origin's: a blob: URL of the app's origin is refused too.
    return url.scheme() == scheme && url.host() == app_host && !url.port();
  };
}

NewWebviewSpec pending_webview(const WindowConfig& config, std::string_view page_script,
                               const AppProtocols& protocols) {
  NewWebviewSpec spec;
  if (!page_script.empty())
    spec.attributes.initialization_scripts.push_back({std::string(page_script), true});
  spec.attributes.incognito = config.incognito;
  spec.attributes.transparent = config.transparent;
  spec.attributes.use_https_scheme = config.use_https_scheme;
  spec.attributes.background_color = config.background_color;
  spec.attributes.javascript_disabled = config.javascript_disabled;
  spec.label = config.label;
  spec.url = webview_start_url(config);
  spec.protocols.emplace("wendra", protocols.assets);
  spec.protocols.emplace("ipc", protocols.commands);
  spec.navigation_filter = app_navigation_filter(scheme_of(config));
  return spec;
}

} // namespace wendra
