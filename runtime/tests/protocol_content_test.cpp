// What a served page and its policy become: script hashes, script injection and the policy merge.
#include "runtime/cef_impl/request_handler/csp_merge.h"
#include "runtime/cef_impl/request_handler/script_hash.h"
#include "runtime/cef_impl/request_handler/script_injection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace runtime {
namespace {

// Each text becomes a script with its flag false, so every script built here serves frames of any
// kind; the texts are moved out of the by-value vector before hashing.
std::vector<ScriptWithHash> scripts_of(std::vector<std::string> texts) {
  std::vector<wendra::InitializationScript> scripts;
  for (std::string& text : texts) {
    scripts.push_back({std::move(text), false});
  }
  return hash_init_scripts(std::move(scripts));
}

// A view over the text's own bytes with no copy, so it stays valid only while the caller's string
// does; in injected that is the test case's body.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- hashes ----

// Expected values from the command line: printf '<script>' | openssl dgst -sha256 -binary |
// openssl base64 -A.
TEST(ScriptHash, MatchesIndependentDigestsAfterLineBreakNormalisation) {
  struct Case {
    std::string script;
    std::string base64;
  };
  // The third and fourth cases share one digest, so CR LF, a lone CR and a final CR each hash as
  // one LF; the last case shows "x\r\r\ny" hashing as "x\n\ny", the first CR alone and the CR LF
  // pair each giving one LF.
  const Case cases[] = {
      {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"window.__WENDRA__ = {};", "6CRJpGlLw88e/BzCxS/PKmtV1IaTyw3k5Gl3U8umPH0="},
      {"a\nb\nc\n", "iAVT/Kj86pTjJe4s+0jlqYXMeX85oUzG087ez+sq5NI="},
      {"a\r\nb\rc\r", "iAVT/Kj86pTjJe4s+0jlqYXMeX85oUzG087ez+sq5NI="}, // CR LF, lone CR, final CR
      {"x\r\r\ny", "4t3oc1swdbsgTtxeAeYNPgPLGkZMB91Z8td+r5pMlRo="},    // CR then CR LF: two LFs
  };
  for (const Case& c : cases) {
    const std::string hash = csp_hash_source(c.script);
    // The source is the base64 digest wrapped as 'sha256-…', quotes included, ready to stand in a
    // policy.
    EXPECT_EQ(hash, "'sha256-" + c.base64 + "'") << testing::PrintToString(c.script);
    // 53 = 8 for "'sha256-" + 44 base64 characters for a 32-byte digest + 1 closing quote,
    // whatever the script's length.
    EXPECT_EQ(hash.size(), 53u);
  }
}

TEST(ScriptHash, RecordsKeepScriptFlagAndOrderUnchanged) {
  // The CR LF script and the LF script get one hash, yet the first keeps its own text and its true
  // flag; the list is neither reordered nor deduplicated.
  std::vector<ScriptWithHash> list =
      hash_init_scripts({{"a\r\nb", true}, {"a\nb", false}, {"a\nb", false}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].script, "a\r\nb") << "the stored text keeps its line breaks";
  EXPECT_TRUE(list[0].main_frame_only);
  EXPECT_FALSE(list[1].main_frame_only);
  EXPECT_EQ(list[0].csp_hash, list[1].csp_hash);
  EXPECT_EQ(list[1].csp_hash, list[2].csp_hash) << "duplicates stay";
  // An empty list of scripts hashes to an empty list.
  EXPECT_TRUE(hash_init_scripts({}).empty());
}

// ---- injection ----

// The served text, or "<unchanged>" when the body stays as it is.
std::string injected(std::string_view body, const std::vector<ScriptWithHash>& scripts,
                     std::string_view encoding = "UTF-8") {
  std::optional<std::vector<std::uint8_t>> page =
      inject_init_scripts(bytes_of(body), scripts, encoding);
  // Folding "no change" into a marker string lets every case compare one string, whether the body
  // was rewritten or left alone.
  return page ? std::string(page->begin(), page->end()) : "<unchanged>";
}

// Both scripts as they go in: each in its own script element, in list order, side by side.
const std::string AB = "<script>A()</script><script>B()</script>";

// Where the scripts go is checked against the real browser in tests/browser; these pin that the
// page's own bytes stay and the scripts go in together, in order, at one place.
TEST(ScriptInjection, ScriptsGoIntoThePagesOwnBytesAtOnePlace) {
  const std::vector<ScriptWithHash> scripts = scripts_of({"A()", "B()"});
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // The quoted '>' in the HEAD attribute does not end the tag early; without a head tag or on an
  // empty body the scripts go first; a leading byte order mark, doctype, comment or whitespace
  // stays ahead of them, and any page script comes after.
  const Case cases[] = {
      {"after_the_head_tag", "<html><HEAD lang='>'><title>t</title></head><body>x</body></html>",
       "<html><HEAD lang='>'>" + AB + "<title>t</title></head><body>x</body></html>"},
      {"without_head_tag", "<p class=a>x", AB + "<p class=a>x"},
      {"before_the_charset_meta", "<!DOCTYPE html><html><head><meta charset=utf-8></head></html>",
       "<!DOCTYPE html><html><head>" + AB + "<meta charset=utf-8></head></html>"},
      {"byte_order_mark_stays_first", "\xEF\xBB\xBF<!DOCTYPE html><title>t</title>",
       "\xEF\xBB\xBF<!DOCTYPE html>" + AB + "<title>t</title>"},
      {"page_scripts_follow", "<head><script>own()</script></head>",
       "<head>" + AB + "<script>own()</script></head>"},
      {"empty_body", "", AB},
      {"after_ignored_whitespace", "<!--c-->\n<html>\n<p>x", "<!--c-->\n<html>\n" + AB + "<p>x"},
      {"hostile_content_untouched", "<svg></p><style><img src=x onerror=alert(1)></style>",
       AB + "<svg></p><style><img src=x onerror=alert(1)></style>"},
      {"before_a_comment_the_page_ends_in", "<!DOCTYPE html><!-- note",
       "<!DOCTYPE html>" + AB + "<!-- note"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(injected(c.body, scripts), c.expected) << c.name;
  }
}

TEST(ScriptInjection, ScriptTextGoesInAsStoredWithoutEscaping) {
  // The stored text goes in byte for byte: the '<', the "</p>" inside a string and the CR LF are
  // neither escaped nor normalised, unlike the text that was hashed.
  const std::vector<ScriptWithHash> scripts = scripts_of({"if (a < b && c) x = \"</p>\";\r\n"});
  EXPECT_EQ(injected("<head></head>", scripts),
            "<head><script>if (a < b && c) x = \"</p>\";\r\n</script></head>");
}

// Bytes that are not UTF-8 do not move where the scripts go or how they read: the browser's
// decoder is back in its first state after the ASCII byte that ends each token of the prefix.
TEST(ScriptInjection, BodyStaysOnlyWithoutScriptsOrWhereItsEncodingCannotTakeThem) {
  const std::vector<ScriptWithHash> scripts = scripts_of({"A()"});
  const std::string a = "<script>A()</script>";
  // jis is the byte sequence whose place the ISO-2022-JP cases vary: after the insertion point,
  // inside the prefix, or inside a script.
  const std::string jis = "\x1B$B<L\x1B(B";
  struct Case {
    const char* name;
    std::string body;
    std::vector<ScriptWithHash> scripts;
    const char* encoding;
    std::string expected;
  };
  // An empty script list leaves even a plain page untouched, and invalid UTF-8, windows-1252 and
  // Shift_JIS bodies still take the scripts after their prefix; the UTF-16, replacement and two of
  // the ISO-2022-JP cases stay unchanged.
  const Case cases[] = {
      {"no_scripts", "<p class=a>x", {}, "UTF-8", "<unchanged>"},
      {"utf8_not_valid", "<p>caf\xE9</p>", scripts, "UTF-8", a + "<p>caf\xE9</p>"},
      {"windows_1252", "<!--\xE9--><p>caf\xE9</p>", scripts, "windows-1252",
       "<!--\xE9-->" + a + "<p>caf\xE9</p>"},
      {"shift_jis", "<html \x8E\xCA><p>", scripts, "Shift_JIS", "<html \x8E\xCA>" + a + "<p>"},
      {"utf16le", "<\0p\0", scripts, "UTF-16LE", "<unchanged>"},
      {"utf16be", "\0<\0p", scripts, "UTF-16BE", "<unchanged>"},
      {"replacement", "<p>x", scripts, "replacement", "<unchanged>"},
      {"iso_2022_jp_escape_after", "<head><p>" + jis, scripts, "ISO-2022-JP",
       "<head>" + a + "<p>" + jis},
      {"iso_2022_jp_escape_before", "<!--" + jis + "--><p>x", scripts, "ISO-2022-JP",
       "<unchanged>"},
      {"iso_2022_jp_escape_in_a_script", "<p>x", scripts_of({"s = '\x1B$B';"}), "ISO-2022-JP",
       "<unchanged>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(injected(c.body, c.scripts, c.encoding), c.expected) << c.name;
  }
}

// ---- policy merge ----

TEST(CspMerge, WithoutScriptsThePolicyIsUntouched) {
  // With no scripts the policy comes back byte for byte, with its double space, stray spaces,
  // capitalised name and trailing semicolon.
  const std::string policy = "default-src  'self' ;Script-Src x;";
  EXPECT_EQ(add_script_hashes_to_csp(policy, {}), policy);
}

TEST(CspMerge, HashesJoinScriptSrc) {
  const std::vector<ScriptWithHash> one = scripts_of({"A()"});
  // h is the quoted source of "A()", the value every expected policy below is built from.
  const std::string h = one[0].csp_hash;
  const std::vector<ScriptWithHash> twice = scripts_of({"A()", "A()"});
  struct Case {
    const char* name;
    std::string policy;
    const std::vector<ScriptWithHash>* scripts;
    std::string expected;
  };
  // The expectations show each directive rebuilt as name, one space, its sources, joined by "; ";
  // when no script-src exists, one seeded with 'self' is added at the end, and no hash is ever
  // deduplicated.
  const Case cases[] = {
      {"only_default_src", "default-src 'self'", &one,
       "default-src 'self'; script-src 'self' " + h},
      {"script_src_without_self", "script-src https://cdn.test 'unsafe-inline'", &one,
       "script-src https://cdn.test 'unsafe-inline' " + h},
      {"capital_name_is_another_directive", "Script-Src x", &one,
       "Script-Src x; script-src 'self' " + h},
      {"trailing_semicolon_gives_empty_directive", "default-src 'none';", &one,
       "default-src 'none';  ; script-src 'self' " + h},
      {"directive_without_sources", "upgrade-insecure-requests; script-src 'self'", &one,
       "upgrade-insecure-requests ; script-src 'self' " + h},
      {"repeated_directive_keeps_last_sources", "script-src a; img-src b; script-src c", &one,
       "script-src c " + h + "; img-src b"},
      {"same_script_twice_adds_twice", "script-src 'self'", &twice,
       "script-src 'self' " + h + " " + h},
      {"hash_already_present_is_added_again", "script-src " + h, &one, "script-src " + h + " " + h},
      {"extra_spaces_survive", "script-src  a", &one, "script-src  a " + h},
      {"white_space_trimmed_tab_kept", " \tdefault-src\ta ", &one,
       "default-src\ta ; script-src 'self' " + h},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(add_script_hashes_to_csp(c.policy, *c.scripts), c.expected) << c.name;
  }
}

TEST(CspMerge, CollectsHashesInListOrder) {
  const std::vector<ScriptWithHash> scripts = scripts_of({"B()", "A()", "B()"});
  // Hashes come out in list order with repeats kept, so the first and third entries are equal.
  EXPECT_THAT(collect_script_hashes(scripts),
              testing::ElementsAre(scripts[0].csp_hash, scripts[1].csp_hash, scripts[0].csp_hash));
}

} // namespace
} // namespace runtime
