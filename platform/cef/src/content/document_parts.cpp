/*
 * Parses an HTML body and collects what a page load needs: the title, script and stylesheet URLs,
 * icon URLs and iframe URLs, each resolved against the page's URL.
 */
#include "content/document_parts.h"

#include <lib/html.h>
#include <lib/url.h>

#include <functional>
#include <string_view>

namespace cef_engine {
namespace {

// Visits elements depth-first, each before its children.
void walk_elements(const sigmo::html::Node& node,
                   const std::function<void(const sigmo::html::Node&)>& fn) {
  if (node.kind() == sigmo::html::NodeKind::Element) {
    fn(node);
  }
  for (std::size_t i = 0; i < node.child_count(); ++i) {
    walk_elements(node.child(i), fn);
  }
}

// Only direct text children count, trimmed of HTML whitespace. Text that is all whitespace leaves
// an empty title.
std::string element_text(const sigmo::html::Node& node) {
  std::string text;
  for (std::size_t i = 0; i < node.child_count(); ++i) {
    if (node.child(i).kind() == sigmo::html::NodeKind::Text) {
      text += node.child(i).data();
    }
  }
  text.erase(0, text.find_first_not_of(" \t\r\n\f"));
  text.erase(text.find_last_not_of(" \t\r\n\f") + 1);
  return text;
}

bool link_rel_has(const sigmo::html::Node& link, std::string_view word) {
  const std::string* rel = link.attribute("rel");
  if (rel == nullptr) {
    return false;
  }
  std::string lower;
  for (char c : *rel) {
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  // The rel value is lowercased and padded with spaces, so "icon" matches "shortcut icon" but not
  // "apple-touch-icon".
  return (" " + lower + " ").find(" " + std::string(word) + " ") != std::string::npos;
}

} // namespace

DocumentParts read_document(const std::string& body, const std::string& url) {
  DocumentParts parts;
  auto base = sigmo::Url::parse(url);
  auto resolve = [&](const std::string* ref) -> std::optional<std::string> {
    // If the page's URL does not parse, no reference resolves and only the title is read.
    if (ref == nullptr || !base) {
      return std::nullopt;
    }
    auto resolved = sigmo::Url::parse(*ref, &base.value());
    return resolved ? std::optional(resolved.value().href()) : std::nullopt;
  };
  sigmo::html::Document doc = sigmo::html::parse_document(body);
  if (const auto* title = sigmo::html::first_element_by_type(doc.node(), "title")) {
    parts.title = element_text(*title);
  }
  walk_elements(doc.node(), [&](const sigmo::html::Node& e) {
    std::optional<std::string> target;
    if (e.is_html_element("script")) {
      if ((target = resolve(e.attribute("src")))) {
        parts.subresources.push_back({*target, RT_SCRIPT});
      }
    } else if (e.is_html_element("link")) {
      target = resolve(e.attribute("href"));
      // The stylesheet test comes first, so rel="stylesheet icon" is taken only as a stylesheet.
      if (target && link_rel_has(e, "stylesheet")) {
        parts.subresources.push_back({*target, RT_STYLESHEET});
      } else if (target && link_rel_has(e, "icon")) {
        parts.icons.push_back(*target);
      }
    } else if (e.is_html_element("iframe")) {
      if ((target = resolve(e.attribute("src")))) {
        parts.frames.push_back(*target);
      }
    }
  });
  return parts;
}

} // namespace cef_engine
