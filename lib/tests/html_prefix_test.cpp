// The document prefix as the standard's tokenizer and tree construction read it, and where an
// element becomes the head's first child. The real browser checks the same cases against its own
// parse in runtime/tests/browser; these pin the reader's own steps.
#include "lib/html_prefix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sigmo::html {
namespace {

using Kind = PrefixTokenKind;

std::vector<Kind> kinds_of(std::string_view text) {
  std::vector<Kind> kinds;
  PrefixReader reader(text);
  while (std::optional<PrefixToken> token = reader.next()) {
    kinds.push_back(token->kind);
  }
  return kinds;
}

TEST(HtmlPrefix, ReadsTokensBackToBackUpToTheHeadTag) {
  const std::string text = "\xEF\xBB\xBF \n<!--a--><?x?><!DOCTYPE html></p></><html lang=en>"
                           "\t<HEAD>  <title>";
  PrefixReader reader(text);
  std::size_t at = 0;
  std::vector<Kind> kinds;
  while (std::optional<PrefixToken> token = reader.next()) {
    EXPECT_EQ(token->begin, at);
    EXPECT_TRUE(token->closed);
    at = token->end;
    kinds.push_back(token->kind);
  }
  EXPECT_THAT(kinds, testing::ElementsAre(Kind::ByteOrderMark, Kind::Whitespace, Kind::Comment,
                                          Kind::Comment, Kind::Doctype, Kind::IgnoredEndTag,
                                          Kind::IgnoredEndTag, Kind::HtmlStartTag, Kind::Whitespace,
                                          Kind::HeadStartTag));
  EXPECT_EQ(text.substr(at), "  <title>") << "nothing after the head tag is read";
  EXPECT_EQ(reader.offset(), at);
}

// Each text marks with "@" where the head's first child goes.
TEST(HtmlPrefix, HeadInsertionOffset) {
  const char* cases[] = {
      "@",
      "\xEF\xBB\xBF@",
      "<head>@",
      "<head>@ <title>t</title>",
      "  \n@<p>x",
      "<html>\n@x",
      "<!DOCTYPE html>\n<html>\n<head>@\n",
      // every comment ending
      "<!---->@<p>",
      "<!-->@<p>",
      "<!--->@<p>",
      "<!-- a --!>@<p>",
      "<!-- a -- b --->@<p>",
      "<!-- a --!-- b -->@<p>",
      "<!--<!-- a -->@<p>",
      "<!-- <head> -->@<p>",
      // bogus comments and what makes no token
      "<?x <head> @?>",
      "<!x>@<p>",
      "<![CDATA[x]]>@<p>",
      "</ x>@<p>",
      "</>@<p>",
      "<!>@<p>",
      // doctypes end at their first ">", quoted or not
      "<!DOCTYPE html PUBLIC \"a>@b\"><head>",
      "<!doctype x SYSTEM 'a>@'>",
      "<!DOCTYPEx>@<p>",
      // quoted values hold ">", names any case, tags end at whitespace, "/" or ">"
      "<html lang=\"a>b\"><head a='>'>@",
      "<HTML><HeAd\n>@",
      "<head/>@",
      "<html =\">@\">",
      "<html a=\"1\"b='>'><head>@",
      "<html a=b>@c><head>",
      "<html/a>@x",
      // look-alikes and end tags that end the prefix
      "@<headx>",
      "@<header>",
      "<html>@<htmlx>",
      "@<he ad>",
      "@<head\v>",
      "@<body>",
      "</p>@<head2>",
      "</div x=\">\">@<p>",
      "@</head>",
      "@</br>",
      "@</HTML>",
      // text, and a "<" the tokenizer reads as text
      "@&amp;",
      "@< x",
      "@<",
      "@</",
      // a tag the text ends inside makes no token
      "<html>@<head",
      "<html>@<head a=\">\"",
      "@</p",
      // a comment or doctype the text ends inside: before it
      "<!DOCTYPE html>@<!-- note",
      "@<!DOCTYPE html",
      "<html>\n@<!-",
      "@<?x",
  };
  for (const std::string marked : cases) {
    const std::size_t at = marked.find('@');
    const std::string text = marked.substr(0, at) + marked.substr(at + 1);
    EXPECT_EQ(head_insertion_offset(text), at) << testing::PrintToString(marked);
  }
}

// Chromium drops NUL from text outside foreign content: a doctype after one still counts.
TEST(HtmlPrefix, NulCharactersAreSkipped) {
  const std::string text("\0\0<!DOCTYPE html>\0 <head>", 25);
  EXPECT_EQ(head_insertion_offset(text), text.size());
  EXPECT_THAT(kinds_of(text), testing::ElementsAre(Kind::Null, Kind::Doctype, Kind::Null,
                                                   Kind::Whitespace, Kind::HeadStartTag));
  EXPECT_EQ(head_insertion_offset(std::string("<html>\0x", 8)), 7u);
}

// A character reference that decodes to whitespace is whitespace to the tree construction before
// the head; any other reference is text and ends the prefix.
TEST(HtmlPrefix, WhitespaceReferencesAreReadAsWhitespace) {
  const char* cases[] = {
      "&#32;<!DOCTYPE html><head>@",
      "&#x20;&#9;&#10;&#12;&#13;&#xD;<!DOCTYPE html>@<p>",
      "<html>&Tab;<head class=h>@",
      "<html>&NewLine;@<p>",
      "&#32<!DOCTYPE html><head>@",
      "&#0000032;&#X0009;&#x0a<head>@",
      "<!DOCTYPE html>&#32;\n@<p>",
      "<html>&#32;@",
      "@&#33;<head>",
      "@&#0;<head>",
      "@&#x;<head>",
      "@&#;<head>",
      "@&tab;<head>",
      "@&Tab<head>",
      "@&nbsp;<head>",
      "@&#160;<head>",
      "@&#x10000000020;<head>",
      "@&#",
      "@&",
  };
  for (const std::string marked : cases) {
    const std::size_t at = marked.find('@');
    const std::string text = marked.substr(0, at) + marked.substr(at + 1);
    EXPECT_EQ(head_insertion_offset(text), at) << testing::PrintToString(marked);
  }
  EXPECT_THAT(kinds_of("&#32;&Tab; <html>&#x0C;<head>"),
              testing::ElementsAre(Kind::WhitespaceReference, Kind::WhitespaceReference,
                                   Kind::Whitespace, Kind::HtmlStartTag, Kind::WhitespaceReference,
                                   Kind::HeadStartTag));
}

TEST(HtmlPrefix, UnclosedTokenRunsToTheEnd) {
  PrefixReader reader("<!-- a -");
  std::optional<PrefixToken> token = reader.next();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->kind, Kind::Comment);
  EXPECT_FALSE(token->closed);
  EXPECT_EQ(token->end, 8u);
  EXPECT_FALSE(reader.next());
}

} // namespace
} // namespace sigmo::html
