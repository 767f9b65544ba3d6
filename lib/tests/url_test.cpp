#include "lib/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sigmo {
namespace {

struct HrefCase {
  const char* input;
  const char* base; // nullptr: parsed as an absolute URL
  const char* href;
};

Result<Url, UrlError> parse_with_base(const char* input, const char* base_text) {
  if (!base_text)
    return Url::parse(input);
  Result<Url, UrlError> base = Url::parse(base_text);
  EXPECT_TRUE(base.ok()) << base_text;
  return Url::parse(input, &base.value());
}

// Every serialization must parse back to itself, or a URL handed on as text would change.
void expect_href(const HrefCase& c) {
  SCOPED_TRACE(std::string("input: ") + c.input + (c.base ? std::string(" base: ") + c.base : ""));
  Result<Url, UrlError> url = parse_with_base(c.input, c.base);
  ASSERT_TRUE(url.ok()) << describe(url.error());
  EXPECT_EQ(url->href(), c.href);
  Result<Url, UrlError> again = Url::parse(url->href());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->href(), url->href());
}

TEST(UrlParse, StandardExamples) {
  const HrefCase cases[] = {
      {"https:example.org", nullptr, "https://example.org/"},
      {"https://////example.com///", nullptr, "https://example.com///"},
      {"https://example.com/././foo", nullptr, "https://example.com/foo"},
      {"hello:world", "https://example.com/", "hello:world"},
      {"https:example.org", "https://example.com/", "https://example.com/example.org"},
      {"\\example\\..\\demo/.\\", "https://example.com/", "https://example.com/demo/"},
      {"example", "https://example.com/demo", "https://example.com/example"},
      {"file:///C|/demo", nullptr, "file:///C:/demo"},
      {"..", "file:///C:/demo", "file:///C:/"},
      {"file://loc%61lhost/", nullptr, "file:///"},
      {"https://user:password@example.org/", nullptr, "https://user:password@example.org/"},
      {"https://example.org/foo bar", nullptr, "https://example.org/foo%20bar"},
      {"https://EXAMPLE.com/../x", nullptr, "https://example.com/x"},
      {"https://example.org//", nullptr, "https://example.org//"},
      {"https://example.com/[]?[]#[]", nullptr, "https://example.com/[]?[]#[]"},
      {"https://example/%?%#%", nullptr, "https://example/%?%#%"},
  };
  for (const HrefCase& c : cases)
    expect_href(c);
}

TEST(UrlParse, NormalizesWhatCallersCompare) {
  const HrefCase cases[] = {
      // Custom-protocol hosts, the local engine, and the framework's own pages.
      {"http://wendra.localhost/index.html", nullptr, "http://wendra.localhost/index.html"},
      {"HTTPS://Wendra.LOCALHOST:443/a/./b/../c", nullptr, "https://wendra.localhost/a/c"},
      {"HTTP://IPC.localhost:80/gui_session", nullptr, "http://ipc.localhost/gui_session"},
      {"http://127.0.0.1:9860", nullptr, "http://127.0.0.1:9860/"},
      {"http://[::1]:8443/v1/jobs/latest?after=", nullptr,
       "http://[::1]:8443/v1/jobs/latest?after="},
      {"https://localhost:443", nullptr, "https://localhost/"},
      {"ws://h:80/", nullptr, "ws://h/"},
      {"wss://h:443/", nullptr, "wss://h/"},
      {"ftp://h:21/", nullptr, "ftp://h/"},
      {"http://h:443/", nullptr, "http://h:443/"},
      {"http://h:0080/", nullptr, "http://h/"},
      {"http://h:/", nullptr, "http://h/"},
      // Deep links and opaque paths.
      {"Orbel-Sigmo://open?x", nullptr, "orbel-sigmo://open?x"},
      {"orbel-sigmo:open?file=a b#Frag", nullptr, "orbel-sigmo:open?file=a%20b#Frag"},
      {"about:blank", nullptr, "about:blank"},
      {"data:text/plain,hello world", nullptr, "data:text/plain,hello world"},
      {"data:text/html,a b #top", nullptr, "data:text/html,a b%20#top"},
      {"mailto:Someone@Example.com", nullptr, "mailto:Someone@Example.com"},
      // Input clean-up: surrounding controls and spaces, embedded tabs and newlines.
      {" \t\x01http://h/a\n\rb\t ", nullptr, "http://h/ab"},
      // Dot segments, also percent-encoded, and backslashes in special URLs.
      {"http://h/a/%2e%2E/b/.%2e/c/%2e", nullptr, "http://h/c/"},
      {"http://h/a/..", nullptr, "http://h/"},
      {"http://h\\a\\b", nullptr, "http://h/a/b"},
      {"foo://h/a\\b", nullptr, "foo://h/a\\b"},
      {"http:///x", nullptr, "http://x/"},
      {"foo://h/a/../b", nullptr, "foo://h/b"},
      {"foo:/.//p", nullptr, "foo:/.//p"},
      {"foo:/a/..//p", nullptr, "foo:/.//p"},
      // Percent-encoding per component.
      {"http://h/\"<>`{}^?'\"<>`#\"<>`", nullptr,
       "http://h/%22%3C%3E%60%7B%7D%5E?%27%22%3C%3E`#%22%3C%3E%60"},
      {"foo://h/?'", nullptr, "foo://h/?'"},
      {"http://h/caf\xc3\xa9?\xc3\xa9#\xc3\xa9", nullptr, "http://h/caf%C3%A9?%C3%A9#%C3%A9"},
      {"http://h/%zz%41", nullptr, "http://h/%zz%41"},
      {"http://h/\xff\xc3", nullptr, "http://h/%EF%BF%BD%EF%BF%BD"},
      {"http://a b@h/", nullptr, "http://a%20b@h/"},
      {"http://u:p:q@a@h/", nullptr, "http://u:p%3Aq%40a@h/"},
      {"http://:@h/", nullptr, "http://h/"},
      {"http://u:@h/", nullptr, "http://u@h/"},
      // Non-special hosts and empty hosts.
      {"foo://", nullptr, "foo://"},
      {"foo:///x", nullptr, "foo:///x"},
      {"foo://EXAMPLE.com:8080/", nullptr, "foo://EXAMPLE.com:8080/"},
      {"foo://ex%2Eample/", nullptr, "foo://ex%2Eample/"},
      {"foo://fa\xc3\x9f/", nullptr, "foo://fa%C3%9F/"},
      // file URLs.
      {"file:c:\\foo\\bar.html", nullptr, "file:///c:/foo/bar.html"},
      {"file://C:/x", nullptr, "file:///C:/x"},
      {"file://host/share/a.txt", nullptr, "file://host/share/a.txt"},
      {"file://localhost/etc", nullptr, "file:///etc"},
      {"file:/x", nullptr, "file:///x"},
      {"FILE:x/../../y", nullptr, "file:///y"},
      {"file:///C:/../..", nullptr, "file:///C:/"},
      {"/other", "file:///C:/dir/f", "file:///C:/other"},
      {"?q", "file:///C:/dir/f", "file:///C:/dir/f?q"},
      {"/D:/x", "file:///C:/dir/f", "file:///D:/x"},
      {"D:/x", "file:///C:/dir/f", "d:/x"},
  };
  for (const HrefCase& c : cases)
    expect_href(c);
}

TEST(UrlParse, ResolvesRelativeReferences) {
  const char* base = "http://a/b/c/d;p?q#f";
  const HrefCase cases[] = {
      {"g", base, "http://a/b/c/g"},
      {"./g", base, "http://a/b/c/g"},
      {"g/", base, "http://a/b/c/g/"},
      {"/g", base, "http://a/g"},
      {"//g", base, "http://g/"},
      {"?y", base, "http://a/b/c/d;p?y"},
      {"#s", base, "http://a/b/c/d;p?q#s"},
      {"", base, "http://a/b/c/d;p?q"},
      {"../../../g", base, "http://a/g"},
      {"g;x=1/../y", base, "http://a/b/c/y"},
      {"http:g", base, "http://a/b/c/g"},
      {"https:g", base, "https://g/"},
      {"\\\\server\\x", base, "http://server/x"},
      {"//user@other:81", base, "http://user@other:81/"},
      {"x", "foo://h/a/b", "foo://h/a/x"},
      {"/x", "foo:/a/b", "foo:/x"},
      {"#frag", "about:blank", "about:blank#frag"},
      {"#b", "data:text/plain,x?q#a", "data:text/plain,x?q#b"},
  };
  for (const HrefCase& c : cases)
    expect_href(c);
}

TEST(UrlParse, SplitsIntoComponents) {
  Result<Url, UrlError> url =
      Url::parse("HTTPS://User:Pa%20ss@Wendra.LocalHost:8443/a/%2e/b?x=1&y#frag");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "User");
  EXPECT_EQ(url->password(), "Pa%20ss");
  EXPECT_EQ(url->host(), "wendra.localhost");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->port_or_default(), 8443);
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(url->query(), "x=1&y");
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->serialize(true), "https://User:Pa%20ss@wendra.localhost:8443/a/b?x=1&y");

  Result<Url, UrlError> blank = Url::parse("about:blank");
  ASSERT_TRUE(blank.ok());
  EXPECT_FALSE(blank->has_host());
  EXPECT_EQ(blank->host(), "");
  EXPECT_TRUE(blank->has_opaque_path());
  EXPECT_EQ(blank->path(), "blank");
  EXPECT_EQ(blank->port_or_default(), std::nullopt);
  EXPECT_EQ(blank->query(), std::nullopt);
  EXPECT_FALSE(blank->is_special());

  Result<Url, UrlError> empty_parts = Url::parse("http://h?#");
  ASSERT_TRUE(empty_parts.ok());
  EXPECT_EQ(empty_parts->port(), std::nullopt);
  EXPECT_EQ(empty_parts->port_or_default(), 80);
  EXPECT_EQ(empty_parts->query(), "");
  EXPECT_EQ(empty_parts->fragment(), "");
  EXPECT_EQ(empty_parts->href(), "http://h/?#");
}

TEST(UrlParse, UrlsAreEqualWhenTheirSerializationsAre) {
  EXPECT_EQ(Url::parse("HTTP://H:80/a/../b").value(), Url::parse("http://h/b").value());
  EXPECT_FALSE(Url::parse("http://h/b#x").value() == Url::parse("http://h/b").value());
}

struct HostCase {
  const char* host;
  const char* special; // host of "https://<host>/", nullptr when that fails
  const char* opaque;  // host of "foo://<host>/", nullptr when that fails
};

TEST(UrlParse, ParsesHostsAsTheStandardShows) {
  const HostCase cases[] = {
      {"EXAMPLE.COM", "example.com", "EXAMPLE.COM"},
      {"example%2Ecom", "example.com", "example%2Ecom"},
      {"0", "0.0.0.0", "0"},
      {"%30", "0.0.0.0", "%30"},
      {"0x", "0.0.0.0", "0x"},
      {"0xffffffff", "255.255.255.255", "0xffffffff"},
      {"[0:0::1]", "[::1]", "[::1]"},
      {"[0:0::1%5D", nullptr, nullptr},
      {"[0:0::%31]", nullptr, nullptr},
      {"09", nullptr, "09"},
      {"example.255", nullptr, "example.255"},
      {"example^example", nullptr, nullptr},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.host);
    Result<Url, UrlError> special = Url::parse(std::string("https://") + c.host + "/");
    Result<Url, UrlError> opaque = Url::parse(std::string("foo://") + c.host + "/");
    ASSERT_EQ(special.ok(), c.special != nullptr);
    ASSERT_EQ(opaque.ok(), c.opaque != nullptr);
    if (c.special) {
      EXPECT_EQ(special->host(), c.special);
    }
    if (c.opaque) {
      EXPECT_EQ(opaque->host(), c.opaque);
    }
  }
}

TEST(UrlParse, ReadsIpv4InEveryNumberForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"192.168.257", "192.168.1.1"},
      {"1.2.3.4.", "1.2.3.4"},
      {"0X7F.00.0x0.01", "127.0.0.1"},
      {"4294967295", "255.255.255.255"},
      {"1.2.3.08x", nullptr}, // last label not a number: a domain with a bad IPv4 tail
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    Result<Url, UrlError> url = Url::parse(std::string("http://") + input + "/");
    if (!expected) {
      EXPECT_TRUE(url.ok());
      EXPECT_EQ(url->host(), input);
      continue;
    }
    ASSERT_TRUE(url.ok()) << describe(url.error());
    EXPECT_EQ(url->host(), expected);
  }
}

TEST(UrlParse, CompressesIpv6AsTheStandardShows) {
  const std::pair<const char*, const char*> cases[] = {
      {"[::1]", "[::1]"},
      {"[::]", "[::]"},
      {"[1::]", "[1::]"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},
      {"[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]"},
      {"[ABCD:EF01:2345:6789:ABCD:EF01:2345:6789]", "[abcd:ef01:2345:6789:abcd:ef01:2345:6789]"},
      {"[0001:02::]", "[1:2::]"},
      {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
      {"[::127.0.0.1]", "[::7f00:1]"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    Result<Url, UrlError> url = Url::parse(std::string("http://") + input + ":8080/");
    ASSERT_TRUE(url.ok()) << describe(url.error());
    EXPECT_EQ(url->host(), expected);
    EXPECT_EQ(url->port(), 8080);
  }
}

struct FailureCase {
  const char* input;
  const char* base;
  UrlError error;
};

TEST(UrlParse, RefusesInvalidInputWithTheReason) {
  const FailureCase cases[] = {
      {"", nullptr, UrlError::MissingSchemeNonRelativeUrl},
      {"   ", nullptr, UrlError::MissingSchemeNonRelativeUrl},
      {"example", nullptr, UrlError::MissingSchemeNonRelativeUrl},
      {"/index.html", nullptr, UrlError::MissingSchemeNonRelativeUrl},
      {"1http://h/", nullptr, UrlError::MissingSchemeNonRelativeUrl},
      {"x", "about:blank", UrlError::MissingSchemeNonRelativeUrl},
      {"http://", nullptr, UrlError::HostMissing},
      {"http://?x", nullptr, UrlError::HostMissing},
      {"http://user@/", nullptr, UrlError::HostMissing},
      {"http://:80/", nullptr, UrlError::HostMissing},
      {"foo://:80/", nullptr, UrlError::HostMissing},
      {"foo://u@", nullptr, UrlError::HostMissing},
      {"https://example.com:demo", nullptr, UrlError::PortInvalid},
      {"http://h:-1/", nullptr, UrlError::PortInvalid},
      {"http://h:65536/", nullptr, UrlError::PortOutOfRange},
      {"http://h:99999999999999999999/", nullptr, UrlError::PortOutOfRange},
      {"https://ex ample.org/", nullptr, UrlError::DomainInvalidCodePoint},
      {"http://a%25b/", nullptr, UrlError::DomainInvalidCodePoint},
      {"http://a%00b/", nullptr, UrlError::DomainInvalidCodePoint},
      {"http://a%2Fb/", nullptr, UrlError::DomainInvalidCodePoint},
      {"http://<h>/", nullptr, UrlError::DomainInvalidCodePoint},
      {"foo://a b/", nullptr, UrlError::HostInvalidCodePoint},
      {"foo://a<b/", nullptr, UrlError::HostInvalidCodePoint},
      {"foo://h\\a/", nullptr, UrlError::HostInvalidCodePoint},
      {"http://[www.example.com]/", nullptr, UrlError::Ipv6InvalidCodePoint},
      {"http://[::1/", nullptr, UrlError::Ipv6Unclosed},
      {"http://[:1]/", nullptr, UrlError::Ipv6InvalidCompression},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, UrlError::Ipv6TooManyPieces},
      {"http://[1::2::3]/", nullptr, UrlError::Ipv6MultipleCompression},
      {"http://[1:2:3]/", nullptr, UrlError::Ipv6TooFewPieces},
      {"http://[1:]/", nullptr, UrlError::Ipv6InvalidCodePoint},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", nullptr, UrlError::Ipv4InIpv6TooManyPieces},
      {"http://[::1.2.3]/", nullptr, UrlError::Ipv4InIpv6TooFewParts},
      {"http://[::1.2.3.256]/", nullptr, UrlError::Ipv4InIpv6OutOfRangePart},
      {"http://[::1.2.3.04]/", nullptr, UrlError::Ipv4InIpv6InvalidCodePoint},
      {"http://[::.1.2.3]/", nullptr, UrlError::Ipv4InIpv6InvalidCodePoint},
      {"http://1.2.3.4.5/", nullptr, UrlError::Ipv4TooManyParts},
      {"http://1.2.3.09/", nullptr, UrlError::Ipv4NonNumericPart},
      {"http://example.255/", nullptr, UrlError::Ipv4NonNumericPart},
      {"http://256.0.0.1/", nullptr, UrlError::Ipv4OutOfRangePart},
      {"http://1.2.65536/", nullptr, UrlError::Ipv4OutOfRangePart},
      {"http://4294967296/", nullptr, UrlError::Ipv4OutOfRangePart},
      {"http://0x100000000/", nullptr, UrlError::Ipv4OutOfRangePart},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.input);
    Result<Url, UrlError> url = parse_with_base(c.input, c.base);
    ASSERT_FALSE(url.ok()) << url->href();
    EXPECT_EQ(url.error(), c.error) << describe(url.error());
    EXPECT_FALSE(describe(url.error()).empty());
  }
}

TEST(UrlParse, InternationalDomains) {
  const HrefCase cases[] = {
      {"https://fa\xc3\x9f.ExAmPlE/", nullptr, "https://xn--fa-hia.example/"},
      {"http://b\xc3\xbc"
       "cher\xe3\x80\x82"
       "de/",
       nullptr, "http://xn--bcher-kva.de/"},
      {"http://\xef\xbd\x85\xef\xbd\x98.com/", nullptr, "http://ex.com/"}, // fullwidth "ex"
      {"http://XN--FA-HIA.com/", nullptr, "http://xn--fa-hia.com/"},
      {"http://a-.b\xc3\xbc"
       "cher/",
       nullptr, "http://a-.xn--bcher-kva/"},
  };
  for (const HrefCase& c : cases)
    expect_href(c);
  EXPECT_EQ(Url::parse("http://xn--a.example/").error(), UrlError::DomainToAscii);
  EXPECT_EQ(Url::parse("http://\xc2\xad/").error(), UrlError::DomainToAscii); // maps to nothing
}

TEST(UrlOrigin, TupleOriginsCompareSchemeHostAndPort) {
  auto origin = [](const char* text) { return Url::parse(text).value().origin(); };
  EXPECT_EQ(origin("http://wendra.localhost/index.html"), origin("http://WENDRA.localhost:80/x?y"));
  EXPECT_EQ(origin("https://user:pw@h/"), origin("https://h:443/"));
  EXPECT_FALSE(origin("http://wendra.localhost/") == origin("https://wendra.localhost/"));
  EXPECT_FALSE(origin("http://wendra.localhost/") == origin("http://ipc.localhost/"));
  EXPECT_FALSE(origin("http://127.0.0.1:9860/") == origin("http://127.0.0.1/"));
  EXPECT_EQ(origin("http://0x7f.1:9860/"), origin("http://127.0.0.1:9860/"));
  EXPECT_EQ(origin("blob:https://h/uuid"), origin("https://h/"));

  EXPECT_EQ(origin("http://127.0.0.1:9860/a").serialize(), "http://127.0.0.1:9860");
  EXPECT_EQ(origin("https://[::1]:443/").serialize(), "https://[::1]");
  EXPECT_EQ(Origin::tuple("http", "h", 80), Origin::tuple("http", "h", std::nullopt));
}

TEST(UrlOrigin, OpaqueOriginsEqualOnlyThemselves) {
  for (const char* text : {"about:blank", "data:text/plain,x", "orbel-sigmo://open?x",
                           "file:///C:/x", "blob:foo://h/x", "blob:about:blank"}) {
    SCOPED_TRACE(text);
    Url url = Url::parse(text).value();
    Origin origin = url.origin();
    EXPECT_TRUE(origin.is_opaque());
    EXPECT_EQ(origin.serialize(), "null");
    EXPECT_EQ(origin, origin);
    Origin copy = origin;
    EXPECT_EQ(copy, origin);
    EXPECT_FALSE(url.origin() == origin);
    EXPECT_FALSE(origin == Url::parse("http://h/").value().origin());
  }
}

} // namespace
} // namespace sigmo
