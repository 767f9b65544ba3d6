// What an HTML document names that a page loads beyond it: its title, icons, scripts and
// stylesheets, and iframes. Pure: any thread.
#pragma once

#include "cef_api/base.h"

#include <optional>
#include <string>
#include <vector>

namespace cef_engine {

struct Subresource {
  std::string url;
  cef_resource_type_t type = RT_SUB_RESOURCE;
};

struct DocumentParts {
  std::optional<std::string> title;
  std::vector<std::string> icons;        // link rel=icon
  std::vector<Subresource> subresources; // script src and link rel=stylesheet, in order
  std::vector<std::string> frames;       // iframe src
};

// URLs come resolved against `url`; ones that do not resolve are left out.
DocumentParts read_document(const std::string& body, const std::string& url);

} // namespace cef_engine
