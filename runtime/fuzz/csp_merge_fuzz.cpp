// The content-security-policy merge over arbitrary policies and scripts: without scripts the text
// is kept byte for byte; with them "script-src" ends with their hash sources in order, no other
// directive is named "script-src", and merging twice is merging once with both lists.
#include "fuzz_input.h"

#include "runtime/cef_impl/request_handler/csp_merge.h"
#include "runtime/cef_impl/request_handler/script_hash.h"

#include "lib/text.h"

#include <string>
#include <vector>

namespace {

using runtime::ScriptWithHash;
using sigmo::fuzz::check;

// Splits at every separator and keeps empty pieces: "a;;b" gives "a", "", "b", and an empty text
// gives one empty piece, so callers always get at least one part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos)
      return parts;
    text.remove_prefix(at + 1);
  }
}

// Checks that exactly one directive begins with the word script-src and that its last words are
// the scripts' hash sources in order.
void check_hashes_end_script_src(const std::string& merged,
                                 const std::vector<ScriptWithHash>& scripts) {
  int script_src_count = 0;
  for (std::string_view piece : split(merged, ';')) {
    std::vector<std::string_view> words = split(sigmo::trim_white_space(piece), ' ');
    // A piece that is empty after trimming still yields one empty word, so front() always has an
    // element and such a piece is skipped.
    if (words.front() != "script-src")
      continue;
    ++script_src_count;
    check(words.size() >= scripts.size() + 1, "script-src holds every hash source");
    // With two scripts and the words "script-src 'self' h1 h2", four words, first is 2, so words 2
    // and 3 must be the two hashes.
    const std::size_t first = words.size() - scripts.size();
    for (std::size_t i = 0; i < scripts.size(); ++i)
      check(words[first + i] == scripts[i].csp_hash, "the hash sources end script-src in order");
  }
  check(script_src_count == 1, "the merged policy has exactly one script-src directive");
}

} // namespace

// The input is "policy\0script\0script\0script".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sigmo::fuzz::FuzzInput input(data, size);
  const std::string policy(input.field());
  std::vector<wendra::InitializationScript> given;
  // At most three scripts are read, and any further fields are ignored.
  while (!input.empty() && given.size() < 3)
    given.push_back({std::string(input.field()), false});
  const std::vector<ScriptWithHash> scripts = runtime::hash_init_scripts(given);

  // Checked before the early return, so every input, with scripts or without, exercises the empty
  // list.
  check(runtime::add_script_hashes_to_csp(policy, {}) == policy,
        "without scripts the policy is kept byte for byte");
  if (scripts.empty())
    return 0;
  const std::string merged = runtime::add_script_hashes_to_csp(policy, scripts);
  check_hashes_end_script_src(merged, scripts);

  // Splits the same hashed list into its first script and the rest; merging them in two calls must
  // give the same text as merging all at once.
  const std::span<const ScriptWithHash> all(scripts);
  const std::string in_two_steps = runtime::add_script_hashes_to_csp(
      runtime::add_script_hashes_to_csp(policy, all.first(1)), all.subspan(1));
  check(in_two_steps == merged, "merging twice is merging once with both lists");
  return 0;
}
