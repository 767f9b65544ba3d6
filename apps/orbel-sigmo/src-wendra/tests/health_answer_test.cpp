/*
 * Tests read_health_identity, which sorts a /health body into three answers. Own is only for a
 * top-level object whose product is exactly "orbel-sigmo" and whose desktop_protocol is the
 * integer 1; Foreign is any other well-formed JSON; Unreadable is anything that is not exactly one
 * strict JSON value. Nesting at max_health_depth is still Foreign, one level deeper is Unreadable.
 */
#include "health_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbel_sigmo {
namespace {

using namespace std::string_literals;

struct Case {
  std::string body;
  HealthIdentity expected;
};

const std::string own = R"({"product":"orbel-sigmo","desktop_protocol":1})";

// depth opening brackets, then as many closing: nested(3) is [[[]]].
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Only the first 200 bytes of a body are printed, since some bodies are 10 MiB.
    EXPECT_EQ(read_health_identity(c.body), c.expected)
        << ::testing::PrintToString(c.body.substr(0, 200));
  }
}

TEST(HealthAnswer, OwnOnlyForTheTopLevelObjectNamingProductAndProtocol) {
  constexpr auto Own = HealthIdentity::Own;
  constexpr auto Foreign = HealthIdentity::Foreign;
  // Escapes are decoded before comparing, and with duplicate keys the last one counts: product
  // "other" then "orbel-sigmo" is Own, protocol 1 then 2 is Foreign. The wrapping object uses one
  // level, so an array one short of the limit inside it still reads.
  expect_cases({
      {own, Own},
      {" \t\r\n" + own + "\n ", Own},
      {R"({"version":"9","x":[{"a":null},true,-0.5e+3],"desktop_protocol":1,"product":"orbel-sigmo"})",
       Own},
      {R"({"prod\u0075ct":"orbel\u002dsigmo","desktop_protocol":1})", Own},
      {R"({"product":"orbel-sigmo","desktop_protocol":1,"note":"bad )"
       "\xff\xfe"
       R"( \ud83d\ude00"})",
       Own}, // invalid UTF-8 inside a string is as good as U+FFFD
      {R"({"product":"other","product":"orbel-sigmo","desktop_protocol":1})", Own},
      {R"({"product":"orbel-sigmo","desktop_protocol":1,"desktop_protocol":2})", Foreign},
      {R"({"product":"orbel-sigmo","desktop_protocol":1.0})", Foreign},
      {R"({"product":"orbel-sigmo","desktop_protocol":1e0})", Foreign},
      {R"({"product":"orbel-sigmo","desktop_protocol":"1"})", Foreign},
      {R"({"product":"orbel-sigmo","desktop_protocol":-1})", Foreign},
      {R"({"product":"orbel-sigmo","desktop_protocol":10})", Foreign},
      {R"({"product":"orbel-sigmo","desktop_protocol":[1]})", Foreign},
      {R"({"product":"orbel-sigmo"})", Foreign},
      {R"({"product":"Orbel-Sigmo","desktop_protocol":1})", Foreign},
      {R"({"product":"orbel-sigmo-x","desktop_protocol":1})", Foreign},
      {R"({"product":["orbel-sigmo"],"desktop_protocol":1})", Foreign},
      {R"({"product ":"orbel-sigmo","desktop_protocol":1})", Foreign},
      {R"({"x":)" + own + "}", Foreign},
      {"[" + own + "]", Foreign},
      {"1", Foreign},
      {"\"orbel-sigmo\"", Foreign},
      {nested(max_health_depth), Foreign},
      {"{\"a\":" + nested(max_health_depth - 1) + "}", Foreign},
  });
}

TEST(HealthAnswer, UnreadableUnlessExactlyOneJsonValue) {
  constexpr auto Unreadable = HealthIdentity::Unreadable;
  // Only space, tab, CR and LF may surround the value; a form feed, byte-order mark, no-break
  // space or NUL is refused, as are trailing commas, leading zeros, NaN, comments, raw tabs in
  // strings and unpaired surrogate escapes.
  expect_cases({
      {"", Unreadable},
      {" ", Unreadable},
      {"not json", Unreadable},
      {own + " {}", Unreadable},
      {"\xEF\xBB\xBF" + own, Unreadable}, // a byte-order mark is no white space
      {own + "\xEF\xBB\xBF", Unreadable},
      {"\f" + own, Unreadable},
      {R"({"product":"orbel-sigmo","desktop_protocol":1,})", Unreadable},
      {R"({"product":"orbel-sigmo" "desktop_protocol":1})", Unreadable},
      {R"({'product':'orbel-sigmo','desktop_protocol':1})", Unreadable},
      {R"({"product":"orbel-sigmo","desktop_protocol":01})", Unreadable},
      {R"({"product":"orbel-sigmo","desktop_protocol":1.})", Unreadable},
      {R"({"product":"orbel-sigmo","desktop_protocol":+1})", Unreadable},
      {R"({"product":"orbel-sigmo","desktop_protocol":1e})", Unreadable},
      {R"({"product":"orbel-sigmo","desktop_protocol":-})", Unreadable},
      {R"({"product":"orbel-sigmo","desktop_protocol":NaN})", Unreadable},
      {R"({"product":"orbel-sigmo","desktop_protocol":tru})", Unreadable},
      {R"({"product":"orbel-sigmo","desktop_protocol":1)", Unreadable},
      {R"({"product":"orbel-sigmo\x","desktop_protocol":1})", Unreadable},
      {R"({"product":"\ud800","desktop_protocol":1})", Unreadable},
      {R"({"product":"\udc00\ud800","desktop_protocol":1})", Unreadable},
      {R"({"product":"\u12G4","desktop_protocol":1})", Unreadable},
      {"{\"product\":\"orbel\tsigmo\",\"desktop_protocol\":1}", Unreadable},
      {"{\"product\":\"orbel-sigmo\",\"desktop_protocol\":1}\0"s, Unreadable},
      {"{\"product\":\"orbel-sigmo\",\"desktop_protocol\":1}\xC2\xA0", Unreadable},
      {R"({"product":"orbel-sigmo","desktop_protocol":1} /* c */)", Unreadable},
      {"[1,]", Unreadable},
      {"[1 2]", Unreadable},
      {"\"open", Unreadable},
      {nested(max_health_depth + 1), Unreadable},
      {"{\"a\":" + nested(max_health_depth) + "}", Unreadable},
  });
}

// What a hostile listener can send within the probe's 10 MiB: read without building anything.
TEST(HealthAnswer, BodiesOfTenMebibytes) {
  constexpr std::size_t limit = 10 * 1024 * 1024;
  const std::string head = R"({"product":"orbel-sigmo","desktop_protocol":1,"pad":")";
  const std::string padded = head + std::string(limit - head.size() - 2, 'x') + "\"}";
  // All-open brackets and nested(limit / 2) go far past the depth limit, and ten MiB of spaces
  // hold no value at all.
  expect_cases({
      {padded, HealthIdentity::Own},
      {std::string(limit, '['), HealthIdentity::Unreadable},
      {nested(limit / 2), HealthIdentity::Unreadable},
      {std::string(limit, ' '), HealthIdentity::Unreadable},
  });
}

} // namespace
} // namespace orbel_sigmo
