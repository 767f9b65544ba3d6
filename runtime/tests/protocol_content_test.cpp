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

std::vector<ScriptWithHash> scripts_of(std::vector<std::string> texts) {
  std::vector<wendra::InitializationScript> scripts;
  for (std::string& text : texts) {
    scripts.push_back({std::move(text), false});
  }
  return hash_init_scripts(std::move(scripts));
}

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
  const Case cases[] = {
      {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"window.__WENDRA__ = {};", "6CRJpGlLw88e/BzCxS/PKmtV1IaTyw3k5Gl3U8umPH0="},
      {"a\nb\nc\n", "iAVT/Kj86pTjJe4s+0jlqYXMeX85oUzG087ez+sq5NI="},
      {"a\r\nb\rc\r", "iAVT/Kj86pTjJe4s+0jlqYXMeX85oUzG087ez+sq5NI="}, // CR LF, lone CR, final CR
      {"x\r\r\ny", "4t3oc1swdbsgTtxeAeYNPgPLGkZMB91Z8td+r5pMlRo="},    // CR then CR LF: two LFs
  };
  for (const Case& c : cases) {
    const std::string hash = csp_hash_source(c.script);
    EXPECT_EQ(hash, "'sha256-" + c.base64 + "'") << testing::PrintToString(c.script);
    EXPECT_EQ(hash.size(), 53u);
  }
}

TEST(ScriptHash, RecordsKeepScriptFlagAndOrderUnchanged) {
  std::vector<ScriptWithHash> list =
      hash_init_scripts({{"a\r\nb", true}, {"a\nb", false}, {"a\nb", false}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].script, "a\r\nb") << "the stored text keeps its line breaks";
  EXPECT_TRUE(list[0].main_frame_only);
  EXPECT_FALSE(list[1].main_frame_only);
  EXPECT_EQ(list[0].csp_hash, list[1].csp_hash);
  EXPECT_EQ(list[1].csp_hash, list[2].csp_hash) << "duplicates stay";
  EXPECT_TRUE(hash_init_scripts({}).empty());
}

// ---- injection ----

struct PageCase {
  const char* name;
  std::string body;
  std::string expected;
};

const std::string A = "<script>A()</script>";
const std::string B = "<script>B()</script>";

TEST(ScriptInjection, ScriptsLeadTheHeadOfEveryKindOfPage) {
  const std::vector<ScriptWithHash> scripts = scripts_of({"A()", "B()"});
  const PageCase cases[] = {
      {"with_head", "<html><head><title>t</title></head><body>x</body></html>",
       "<html><head>" + A + B + "<title>t</title></head><body>x</body></html>"},
      {"without_head", "<p>x", "<html><head>" + A + B + "</head><body><p>x</p></body></html>"},
      {"doctype", "<!DOCTYPE html><html><head><meta charset=utf-8></head></html>",
       "<!DOCTYPE html><html><head>" + A + B +
           "<meta charset=\"utf-8\"></head><body></body></html>"},
      {"byte_order_mark", "\xEF\xBB\xBF<!DOCTYPE html><title>t</title>",
       "<!DOCTYPE html><html><head>" + A + B + "<title>t</title></head><body></body></html>"},
      {"page_scripts_follow", "<head><script>own()</script></head>",
       "<html><head>" + A + B + "<script>own()</script></head><body></body></html>"},
      {"empty_body", "", "<html><head>" + A + B + "</head><body></body></html>"},
  };
  for (const PageCase& c : cases) {
    std::optional<std::string> page = inject_init_scripts(bytes_of(c.body), scripts);
    ASSERT_TRUE(page) << c.name;
    EXPECT_EQ(*page, c.expected) << c.name;
  }
}

TEST(ScriptInjection, ScriptTextGoesInAsStoredWithoutEscaping) {
  const std::vector<ScriptWithHash> scripts = scripts_of({"if (a < b && c) x = \"</p>\";\r\n"});
  EXPECT_EQ(inject_init_scripts(bytes_of("<head></head>"), scripts),
            "<html><head><script>if (a < b && c) x = \"</p>\";\r\n</script></head><body></body>"
            "</html>");
}

TEST(ScriptInjection, WithoutScriptsThePageIsStillNormalised) {
  EXPECT_EQ(inject_init_scripts(bytes_of("<p class=a>x"), {}),
            "<html><head></head><body><p class=\"a\">x</p></body></html>");
}

TEST(ScriptInjection, BodyThatIsNotUtf8IsLeftAlone) {
  const std::vector<ScriptWithHash> scripts = scripts_of({"A()"});
  EXPECT_EQ(inject_init_scripts(bytes_of("<p>caf\xE9</p>"), scripts), std::nullopt);
  EXPECT_EQ(inject_init_scripts(bytes_of("<p>\xEF\xBB</p>"), scripts), std::nullopt);
}

// ---- policy merge ----

TEST(CspMerge, WithoutScriptsThePolicyIsUntouched) {
  const std::string policy = "default-src  'self' ;Script-Src x;";
  EXPECT_EQ(add_script_hashes_to_csp(policy, {}), policy);
}

TEST(CspMerge, HashesJoinScriptSrc) {
  const std::vector<ScriptWithHash> one = scripts_of({"A()"});
  const std::string h = one[0].csp_hash;
  const std::vector<ScriptWithHash> twice = scripts_of({"A()", "A()"});
  struct Case {
    const char* name;
    std::string policy;
    const std::vector<ScriptWithHash>* scripts;
    std::string expected;
  };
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
  EXPECT_THAT(collect_script_hashes(scripts),
              testing::ElementsAre(scripts[0].csp_hash, scripts[1].csp_hash, scripts[0].csp_hash));
}

} // namespace
} // namespace runtime
