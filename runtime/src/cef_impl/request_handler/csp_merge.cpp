/*
 * Adds the hashes of injected scripts to a Content-Security-Policy value. The policy is parsed
 * into ordered directives, and script-src gains one source per script hash; it is added with
 * 'self' when missing. The directives are then rendered back, joined by "; ". Any call with
 * scripts rewrites the spacing of the whole policy, not only script-src.
 */
#include "runtime/cef_impl/request_handler/csp_merge.h"

#include "lib/text.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace runtime {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Always yields at least one part: "a;;b" gives "a", "" and "b", and "" gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(at + 1);
  }
}

// Every piece between semicolons counts, empty ones included; a name seen again takes the later
// sources and keeps its first place.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  for (std::string_view piece : split(policy, ';')) {
    std::vector<std::string_view> words = split(sigmo::trim_white_space(piece), ' ');
    // words is never empty, since split always returns a part, so front() is valid; an empty piece
    // gives a directive whose name is empty.
    Directive directive{std::string(words.front()), {}};
    for (std::size_t i = 1; i < words.size(); ++i) {
      directive.sources.emplace_back(words[i]);
    }
    auto same = std::find_if(directives.begin(), directives.end(),
                             [&](const Directive& d) { return d.name == directive.name; });
    if (same != directives.end()) {
      same->sources = std::move(directive.sources);
    } else {
      directives.push_back(std::move(directive));
    }
  }
  return directives;
}

// Each name is followed by a space even without sources, so a directive img-src with no sources
// renders as "img-src ".
std::string render_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (std::size_t i = 0; i < directives.size(); ++i) {
    if (i > 0) {
      out += "; ";
    }
    out += directives[i].name;
    out += ' ';
    for (std::size_t s = 0; s < directives[i].sources.size(); ++s) {
      if (s > 0) {
        out += ' ';
      }
      out += directives[i].sources[s];
    }
  }
  return out;
}

} // namespace

std::vector<std::string> collect_script_hashes(std::span<const ScriptWithHash> scripts) {
  std::vector<std::string> hashes;
  hashes.reserve(scripts.size());
  for (const ScriptWithHash& script : scripts) {
    hashes.push_back(script.csp_hash);
  }
  return hashes;
}

std::string add_script_hashes_to_csp(std::string policy, std::span<const ScriptWithHash> scripts) {
  // With no scripts the policy comes back byte for byte, without being parsed or rendered.
  if (scripts.empty()) {
    return policy;
  }
  std::vector<Directive> directives = parse_policy(policy);
  auto script_src = std::find_if(directives.begin(), directives.end(),
                                 [](const Directive& d) { return d.name == "script-src"; });
  if (script_src == directives.end()) {
    // Example: "default-src 'self'" with one hash H becomes "default-src 'self'; script-src 'self'
    // H".
    directives.push_back(Directive{"script-src", {"'self'"}});
    script_src = directives.end() - 1;
  }
  for (std::string& hash : collect_script_hashes(scripts)) {
    script_src->sources.push_back(std::move(hash));
  }
  return render_policy(directives);
}

} // namespace runtime
