/*
 * Tests the HTTP header and message types. HeaderName and HeaderValue validate raw text, and
 * HeaderMap stores validated pairs grouped by lowercase name. Method, StatusCode and HttpBody are
 * checked as well. The parse and from functions return results read through ok(), value(), error()
 * and ->, and a refused input produces an HttpError.
 */
#include "lib/http.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace sigmo {
namespace {

// Flattens the map in its iteration order, with names as stored, which the tests show is
// lowercase.
std::vector<std::pair<std::string, std::string>> pairs_of(const HeaderMap& map) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Header& h : map)
    out.emplace_back(h.name.as_str(), h.value.bytes());
  return out;
}

// Calls value() on the parse without checking it, so callers pass only valid values.
HeaderValue value(std::string_view bytes) {
  return HeaderValue::parse(bytes).value();
}

// A name must be a non-empty token. Spaces, separators such as ":", quotes, parentheses, "/", tabs
// and non-ASCII bytes are refused, and valid names are kept lowercased.
TEST(HeaderName, AcceptsTokensAndKeepsThemLowerCase) {
  struct Case {
    std::string_view text;
    bool valid;
    std::string_view kept;
  };
  const Case cases[] = {
      {"Content-Type", true, "content-type"},
      {"X-Sigmo-Gui-Session", true, "x-sigmo-gui-session"},
      {"!#$%&'*+-.^_`|~09az", true, "!#$%&'*+-.^_`|~09az"},
      {"", false, ""},
      {"Bad Name", false, ""},
      {"colon:", false, ""},
      {"quote\"", false, ""},
      {"(paren)", false, ""},
      {"slash/", false, ""},
      {"tab\t", false, ""},
      {"\xC3\xA9t\xC3\xA9", false, ""},
  };
  for (const Case& c : cases) {
    auto parsed = HeaderName::parse(c.text);
    ASSERT_EQ(parsed.ok(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(parsed->as_str(), c.kept);
    } else {
      EXPECT_EQ(parsed.error(), HttpError::InvalidHeaderName);
    }
  }
}

// Tab and high bytes are allowed, but CR, LF, other control bytes and DEL are refused. An empty
// value is valid. is_visible_ascii is false as soon as any high byte appears.
TEST(HeaderValue, RefusesControlBytesButAllowsHighBytes) {
  struct Case {
    std::string_view bytes;
    bool valid;
    bool visible_ascii;
  };
  const Case cases[] = {
      {"text/html; charset=utf-8", true, true},
      {"", true, true},
      {"a\tb", true, true},
      {"caf\xC3\xA9", true, false},
      {"\x80\xFF", true, false},
      {"line\r\nbreak", false, false},
      {"bell\x07", false, false},
      {"del\x7F", false, false},
  };
  for (const Case& c : cases) {
    auto parsed = HeaderValue::parse(c.bytes);
    ASSERT_EQ(parsed.ok(), c.valid) << c.bytes;
    if (c.valid) {
      EXPECT_EQ(parsed->bytes(), c.bytes);
      EXPECT_EQ(parsed->is_visible_ascii(), c.visible_ascii) << c.bytes;
    }
  }
  // A NUL inside the value (a char literal would end at it).
  EXPECT_FALSE(HeaderValue::parse(std::string_view("a\0b", 3)).ok());
}

// Entries are grouped by lowercased name, in order of each name's first insertion. A, B, a, C, b
// therefore iterates as a 1, a 3, b 2, b 5, c 4. size counts values, not names: 5.
TEST(HeaderMap, GroupsValuesByNameInOrderOfFirstInsertion) {
  HeaderMap map;
  ASSERT_TRUE(map.append("A", "1").ok());
  ASSERT_TRUE(map.append("B", "2").ok());
  ASSERT_TRUE(map.append("a", "3").ok());
  ASSERT_TRUE(map.append("C", "4").ok());
  ASSERT_TRUE(map.append("b", "5").ok());

  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(pairs_of(map),
            (std::vector<P>{{"a", "1"}, {"a", "3"}, {"b", "2"}, {"b", "5"}, {"c", "4"}}));
  EXPECT_EQ(map.size(), 5u);
}

// Lookups ignore case. An invalid name such as "not a name" simply finds nothing rather than
// failing.
TEST(HeaderMap, LooksNamesUpWithoutRegardToCase) {
  HeaderMap map;
  ASSERT_TRUE(map.append("Accept", "text/html").ok());
  ASSERT_TRUE(map.append("ACCEPT", "*/*").ok());

  ASSERT_NE(map.first("accept"), nullptr);
  EXPECT_EQ(map.first("aCcEpT")->bytes(), "text/html");
  ASSERT_EQ(map.all("Accept").size(), 2u);
  EXPECT_EQ(map.all("Accept")[1].value.bytes(), "*/*");
  EXPECT_TRUE(map.contains("ACCEPT"));
  EXPECT_FALSE(map.contains("Accept-Language"));
  EXPECT_EQ(map.first("not a name"), nullptr);
  EXPECT_TRUE(map.all("missing").empty());
}

// Only the first value of the name changes, and the later content-security-policy value keeps its
// place in the group. A missing name returns false and adds nothing.
TEST(HeaderMap, ReplaceFirstKeepsPositionAndFurtherValues) {
  HeaderMap map;
  ASSERT_TRUE(map.append("Content-Security-Policy", "default-src 'self'").ok());
  ASSERT_TRUE(map.append("X-Other", "1").ok());
  ASSERT_TRUE(map.append("content-security-policy", "img-src *").ok());

  EXPECT_TRUE(map.replace_first("Content-Security-Policy", value("script-src 'sha256-x'")));
  EXPECT_FALSE(map.replace_first("Missing", value("x")));

  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(pairs_of(map), (std::vector<P>{{"content-security-policy", "script-src 'sha256-x'"},
                                           {"content-security-policy", "img-src *"},
                                           {"x-other", "1"}}));
}

// remove returns how many values it dropped, 2 and then 0, and leaves other names alone.
TEST(HeaderMap, RemoveDropsEveryValueOfTheNameOnly) {
  HeaderMap map;
  ASSERT_TRUE(map.append("Set-Cookie", "a=1").ok());
  ASSERT_TRUE(map.append("Vary", "Origin").ok());
  ASSERT_TRUE(map.append("SET-COOKIE", "b=2").ok());

  EXPECT_EQ(map.remove("set-cookie"), 2u);
  EXPECT_EQ(map.remove("set-cookie"), 0u);
  EXPECT_FALSE(map.contains("Set-Cookie"));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.first("vary")->bytes(), "Origin");

  // A name appended after removal starts a new group at the end.
  ASSERT_TRUE(map.append("Set-Cookie", "c=3").ok());
  EXPECT_EQ(map.begin()->name.as_str(), "vary");
}

// Both the name and the value are checked before anything is stored, so a refused append adds no
// entry.
TEST(HeaderMap, RefusedAppendLeavesTheMapUnchanged) {
  HeaderMap map;
  EXPECT_EQ(map.append("Bad Name", "x").error(), HttpError::InvalidHeaderName);
  EXPECT_EQ(map.append("Good", "bad\nvalue").error(), HttpError::InvalidHeaderValue);
  EXPECT_TRUE(map.empty());
}

// Any token is kept as given, without changing case, so "get" parses yet is not equal to
// Method::get().
TEST(Method, KeepsAnyTokenVerbatimAndRefusesTheRest) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"GET", true}, {"POST", true},  {"get", true},   {"PROPFIND", true},  {"M-SEARCH", true},
      {"", false},   {"GET ", false}, {"G/ET", false}, {"\xC3\x89", false},
  };
  for (const Case& c : cases) {
    auto parsed = Method::parse(c.text);
    ASSERT_EQ(parsed.ok(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(parsed->as_str(), c.text);
    }
  }
  EXPECT_NE(Method::parse("get").value(), Method::get());
}

// Valid codes run from 100 to 999 inclusive; 99 and 1000 fall just outside.
TEST(StatusCode, AcceptsOneHundredToNineHundredNinetyNine) {
  for (std::uint16_t code : {100, 200, 404, 999})
    EXPECT_TRUE(StatusCode::from(code).ok()) << code;
  for (std::uint16_t code : {0, 99, 1000, 65535})
    EXPECT_EQ(StatusCode::from(code).error(), HttpError::InvalidStatusCode) << code;
}

// borrowed_for_run keeps a view of the static bytes without copying them, while the vector-based
// body owns its bytes. Equality compares content, and into_owned yields the bytes as a vector in
// either case.
TEST(HttpBody, BorrowedAndOwnedBodiesCompareByContent) {
  static constexpr std::array<std::uint8_t, 3> asset{'a', 'b', 'c'};
  HttpBody borrowed = HttpBody::borrowed_for_run(asset);
  HttpBody owned(std::vector<std::uint8_t>{'a', 'b', 'c'});

  EXPECT_FALSE(borrowed.is_owned());
  EXPECT_TRUE(owned.is_owned());
  EXPECT_EQ(borrowed, owned);
  EXPECT_NE(borrowed, HttpBody(std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_EQ(borrowed.bytes().data(), asset.data()); // not copied
  EXPECT_EQ(std::move(borrowed).into_owned(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

} // namespace
} // namespace sigmo
