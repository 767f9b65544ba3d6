// The encoding of an HTML document as the browser decides it. Each row's answer was read in
// Chromium (runtime/tests/browser loads such pages and compares document.characterSet).
#include "lib/html_encoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace sigmo::html {
namespace {

using namespace std::string_literals;

std::string name_of(std::optional<std::string_view> encoding) {
  return encoding ? std::string(*encoding) : "<none>";
}

// Labels match after trimming surrounding whitespace and without regard to case, and many aliases
// map to one name. Several legacy labels map to "replacement", while empty, unknown, quoted or
// space-containing labels, utf-7 and utf-32 give none.
TEST(HtmlEncoding, LabelsNameTheirEncodings) {
  const std::pair<const char*, const char*> cases[] = {
      {"utf-8", "UTF-8"},
      {" UTF8\t", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"latin1", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"iso-8859-1", "windows-1252"},
      {"shift_jis", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"iso-2022-jp", "ISO-2022-JP"},
      {"csiso2022jp", "ISO-2022-JP"},
      {"euc-kr", "EUC-KR"},
      {"gb2312", "GBK"},
      {"gb18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"iso-8859-8-i", "ISO-8859-8-I"},
      {"koi8-ru", "KOI8-U"},
      {"utf-16", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"x-user-defined", "x-user-defined"},
      {"iso-2022-kr", "replacement"},
      {"csiso2022kr", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"iso-2022-cn", "replacement"},
      {"iso-2022-cn-ext", "replacement"},
      {"replacement", "replacement"},
      {"", "<none>"},
      {"bogus", "<none>"},
      {"utf-8 x", "<none>"},
      {"\"utf-8\"", "<none>"},
      {"utf-7", "<none>"},
      {"utf-32", "<none>"},
  };
  for (const auto& [label, encoding] : cases) {
    // The label is printed with a failure so that the broken row names itself.
    EXPECT_EQ(name_of(encoding_for_label(label)), encoding) << label;
  }
}

TEST(HtmlEncoding, ByteOrderMarks) {
  // A byte order mark counts only as the very first bytes and only when complete: two of the three
  // UTF-8 mark bytes give none, as does a space before the mark, and bytes after the mark do not
  // matter.
  EXPECT_EQ(name_of(byte_order_mark_encoding("\xEF\xBB\xBFx")), "UTF-8");
  EXPECT_EQ(name_of(byte_order_mark_encoding("\xFE\xFF")), "UTF-16BE");
  EXPECT_EQ(name_of(byte_order_mark_encoding("\xFF\xFEx")), "UTF-16LE");
  EXPECT_EQ(name_of(byte_order_mark_encoding("\xEF\xBB")), "<none>");
  EXPECT_EQ(name_of(byte_order_mark_encoding(" \xEF\xBB\xBF")), "<none>");
}

TEST(HtmlEncoding, ContentTypeCharset) {
  // Names and values ignore case. A double-quoted value loses its quotes and backslash escapes and
  // may run unclosed to the end. Spaces around an unquoted value are trimmed, but spaces around
  // "=" or a following word disqualify it. The first charset parameter decides even when it is
  // unknown or a quoted empty value; only an unquoted empty value lets a later one count. Single
  // quotes stay part of the value, and text inside another parameter's quoted value is no
  // parameter.
  const std::pair<const char*, const char*> cases[] = {
      {"text/html; charset=utf-8", "UTF-8"},
      {"text/html;charset=Shift_JIS", "Shift_JIS"},
      {"TEXT/HTML; CHARSET=latin1", "windows-1252"},
      {"text/html; charset=\"shift_jis\"", "Shift_JIS"},
      {"text/html; charset=\" shift_jis\"", "Shift_JIS"},
      {"text/html; charset=\"shift\\_jis\"", "Shift_JIS"},
      {"text/html; charset=\"shift_jis", "Shift_JIS"},
      {"text/html; charset=  shift_jis  ", "Shift_JIS"},
      {"text/html; charset=shift_jis; charset=utf-8", "Shift_JIS"},
      {"text/html; charset=; charset=shift_jis", "Shift_JIS"},
      {"text/html; a; charset=shift_jis", "Shift_JIS"},
      {"text/html; charset=iso-2022-kr", "replacement"},
      {"text/html; charset=utf-16", "UTF-16LE"},
      // no charset the browser reads
      {"text/html", "<none>"},
      {"text/html; charset=", "<none>"},
      {"text/html; charset=\"\"", "<none>"},
      {"text/html; charset=\"\"; charset=shift_jis", "<none>"},
      {"text/html; charset=bogus", "<none>"},
      {"text/html; charset=bogus; charset=shift_jis", "<none>"},
      {"text/html; charset=shift_jis x", "<none>"},
      {"text/html; charset='shift_jis'", "<none>"},
      {"text/html; charset = shift_jis", "<none>"},
      {"text/html; x=\"a;charset=shift_jis\"", "<none>"},
      {"text/html; x=\"charset=shift_jis\"", "<none>"},
      {"text/html;xcharset=shift_jis", "<none>"},
      {"text/html charset=shift_jis", "<none>"},
  };
  for (const auto& [content_type, encoding] : cases) {
    EXPECT_EQ(name_of(content_type_charset(content_type)), encoding) << content_type;
  }
}

// The answer is where the first ";" stands, or the length when there is none, so "  text/html
// ;q=1" gives 12, counting the leading spaces and the space before ";". A parenthesised part
// belongs to the media type ("text/html(c)" gives 12), yet a ";" inside it still ends the type, at
// 10.
TEST(HtmlEncoding, ParametersBeginAfterTheMediaType) {
  EXPECT_EQ(content_type_parameters_offset("text/html"), 9u);
  EXPECT_EQ(content_type_parameters_offset("text/html; charset=x"), 9u);
  EXPECT_EQ(content_type_parameters_offset("  text/html ;q=1"), 12u);
  EXPECT_EQ(content_type_parameters_offset("text/html(c)"), 12u);
  EXPECT_EQ(content_type_parameters_offset("text/html(;c)"), 10u);
  EXPECT_EQ(content_type_parameters_offset("text/html;"), 9u);
}

// Content counts only with http-equiv=content-type. Its charset is found anywhere in the value,
// even inside "xcharset" and with spaces around "=". A quote may open the value, but an unclosed
// one gives none, and an empty value stops the search instead of skipping to a later charset as
// the header does.
TEST(HtmlEncoding, DeclarationsInMarkup) {
  // Two 1100-byte fillers, longer than the first 1024 bytes, for the rows on how far the scan
  // goes. Worked numbers: "<p>" plus 1010 bytes puts the meta at byte 1013, inside the limit. With
  // 1000 bytes the meta opens at 1003, and its 40-byte attribute pushes charset past byte 1024,
  // yet the tag is still read whole.
  const std::string head(1100, 't');
  // Comments, attribute values and the contents of script, style, title, textarea and xmp hide a
  // meta, and plaintext hides everything after it; noscript, template and svg do not. "<!-->" is a
  // whole comment, and in a script a second "<script>" after "<!--" keeps the next "</script>"
  // from closing it.
  const std::string text(1100, 'x');
  // A meta's charset value is taken with quotes removed, surrounding spaces trimmed and character
  // references in quoted values decoded, and an unknown value lets the scan go on to a later meta.
  // Within one tag a repeated charset or content attribute is decided by the later one (bogus then
  // shift_jis gives Shift_JIS, the reverse none), while a repeated http-equiv keeps its first
  // value. A declared UTF-16 becomes UTF-8, and x-user-defined becomes windows-1252.
  const std::pair<std::string, const char*> cases[] = {
      {"<meta charset=shift_jis>", "Shift_JIS"},
      {"<!DOCTYPE html><html><head><META CHARSET=\"Shift_JIS\">", "Shift_JIS"},
      {"<meta charset='  shift_jis  '>", "Shift_JIS"},
      {"<meta/charset=shift_jis>", "Shift_JIS"},
      {"<meta charset=bogus><meta charset=shift_jis>", "Shift_JIS"},
      {"<meta charset=bogus charset=shift_jis>", "Shift_JIS"},
      {"<meta charset=shift_jis charset=bogus>", "<none>"},
      {"<meta http-equiv=content-type content='a; charset=shift_jis' content='charset=euc-kr'>",
       "EUC-KR"},
      {"<meta http-equiv=content-type http-equiv=refresh content='a; charset=shift_jis'>",
       "Shift_JIS"},
      {"<meta charset=utf-16be>", "UTF-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      {"<meta charset=iso-2022-kr>", "replacement"},
      {"<meta charset=\"shift&#95;jis\">", "Shift_JIS"},
      {"<meta charset=\"shift&lowbar;jis\">", "Shift_JIS"},
      {"<meta charset=\"shift&#x5F;jis\">", "Shift_JIS"},
      {"<meta charset=shift_jis&nbsp;>", "<none>"},
      // http-equiv
      {"<meta http-equiv=content-type content=\"text/html; charset=shift_jis\">", "Shift_JIS"},
      {"<meta content='text/html;charset=iso-2022-cn' HTTP-EQUIV=Content-Type>", "replacement"},
      {"<meta http-equiv=content-type content=\"charset=shift_jis\">", "Shift_JIS"},
      {"<meta http-equiv=content-type content=\"a;xcharset = shift_jis\">", "Shift_JIS"},
      {"<meta http-equiv=content-type content=\"a; charset='shift_jis'\">", "Shift_JIS"},
      {"<meta http-equiv=content-type content=\"a; charset=shift_jis'x\">", "Shift_JIS"},
      {"<meta http-equiv=content-type content=\"a; charset='shift_jis\">", "<none>"},
      {"<meta http-equiv=content-type content=\"a; charset=;charset=shift_jis\">", "<none>"},
      {"<meta http-equiv=content-type content=\"a; charset=utf-16\">", "UTF-8"},
      {"<meta http-equiv=content-type content=\"a; charset=shift&#95;jis\">", "Shift_JIS"},
      {"<meta content=\"text/html; charset=shift_jis\">", "<none>"},
      {"<meta http-equiv=refresh content=\"text/html; charset=shift_jis\">", "<none>"},
      // a charset attribute outranks content in the same meta, whatever its value
      {"<meta content=\"a; charset=shift_jis\" http-equiv=content-type charset=euc-kr>", "EUC-KR"},
      {"<meta content=\"a; charset=shift_jis\" http-equiv=content-type charset=bogus>", "<none>"},
      {"<meta charset='' content=\"a; charset=shift_jis\" http-equiv=content-type>", "<none>"},
      // what holds no declaration
      {"<!--<meta charset=shift_jis>--><p>", "<none>"},
      {"<!--><meta charset=shift_jis>", "Shift_JIS"},
      {"<p title='<meta charset=shift_jis>'>", "<none>"},
      {"<script>s = '<meta charset=shift_jis>';</script>", "<none>"},
      {"<script><!--<script></script><meta charset=shift_jis>--></script>", "<none>"},
      {"<script><!--</script><meta charset=shift_jis>", "Shift_JIS"},
      {"<style><meta charset=shift_jis></style>", "<none>"},
      {"<title><meta charset=shift_jis></title>", "<none>"},
      {"<TEXTAREA><meta charset=shift_jis></textarea >", "<none>"},
      {"<xmp><meta charset=shift_jis></xmp>", "<none>"},
      {"<plaintext></plaintext><meta charset=shift_jis>", "<none>"},
      {"<title>a</title><meta charset=shift_jis>", "Shift_JIS"},
      {"<noscript><meta charset=shift_jis></noscript>", "Shift_JIS"},
      {"<template><meta charset=shift_jis></template>", "Shift_JIS"},
      {"<svg><meta charset=shift_jis></svg>", "Shift_JIS"},
      {"<meta charset=shift_jis", "<none>"},
      // the scan goes on past 1024 bytes while only head content was seen
      {"<title>" + head + "</title><meta charset=shift_jis>", "Shift_JIS"},
      {head + "<meta charset=shift_jis>", "Shift_JIS"},
      {"<html><head><!--" + head + "--><link rel=x><meta charset=shift_jis>", "Shift_JIS"},
      {"<p>" + text + "<meta charset=shift_jis>", "<none>"},
      {"<head></head>" + head + "<meta charset=shift_jis>", "<none>"},
      {"</p>" + head + "<meta charset=shift_jis>", "<none>"},
      {"<p>" + std::string(1010, 'x') + "<meta charset=shift_jis>", "Shift_JIS"},
      {"<p>" + std::string(1000, 'x') + "<meta a=" + std::string(40, 'y') + " charset=shift_jis>",
       "Shift_JIS"},
      // an XML declaration at the very start, below any meta
      {"<?xml version=\"1.0\" encoding='shift_jis'?><p>", "Shift_JIS"},
      {"<?xml encoding = \"x-user-defined\" ?>", "x-user-defined"},
      {"<?xml version=\"1.0\" encoding=\"utf-16\"?>", "UTF-8"},
      {"<?xml version=\"1.0\" encoding=\"euc-kr\"?><meta charset=shift_jis>", "Shift_JIS"},
      {"<?xml version=\"1.0\" encoding=\"bogus\"?><meta charset=shift_jis>", "Shift_JIS"},
      {" <?xml version=\"1.0\" encoding=\"shift_jis\"?>", "<none>"},
      {"<?xml version=\"1.0\" encoding=\" shift_jis \"?>", "<none>"},
      {"<?xml version=\"encoding='shift_jis'\"?>", "Shift_JIS"},
      {"<?XML version=\"1.0\" encoding=\"shift_jis\"?>", "<none>"},
      {"<?xml version=\"1.0\" encoding=\"shift_jis\"", "<none>"}, // no ">": no declaration
      // around its "=", every byte at or below a space or above 0x7F is skipped
      {"<?xml encoding\v=\"iso-2022-jp\"?>", "ISO-2022-JP"},
      {"<?xml encoding=\x01'iso-2022-jp'?>", "ISO-2022-JP"},
      {"<?xml encoding\xA0=\xFF\x1F\"iso-2022-jp\"?>", "ISO-2022-JP"},
      {"<?xml encoding\x7F=\"iso-2022-jp\"?>", "<none>"},
      {"<?xml encoding="s + '\0' + "\"iso-2022-jp\"?>", "ISO-2022-JP"},
      // a NUL in an attribute reads as U+FFFD: the label it stands in is unknown
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8"s + '\0' +
           "\"><meta charset=\"iso-2022-jp\">",
       "ISO-2022-JP"},
      {"<meta http-equiv=content-type content=\"charset"s + '\0' +
           "=utf-8\"><meta charset=iso-2022-jp>",
       "ISO-2022-JP"},
      {"<meta http-equiv=content-type content=\"charset="s + '\0' +
           "utf-8\"><meta charset=iso-2022-jp>",
       "ISO-2022-JP"},
      {"<meta charset=\"utf-8"s + '\0' + "\"><meta charset=iso-2022-jp>", "ISO-2022-JP"},
      {"<meta char"s + '\0' + "set=utf-8><meta charset=iso-2022-jp>", "ISO-2022-JP"},
      {"<meta http-equiv=\"content-type"s + '\0' +
           "\" content='charset=utf-8'><meta charset=iso-2022-jp>",
       "ISO-2022-JP"},
      // UTF-16 read from the first bytes, before any meta; not in fewer than eight bytes
      {"<\0?\0x\0m\0l\0"s, "UTF-16LE"},
      {"\0<\0?\0x\0m\0l"s, "UTF-16BE"},
      {"<\0?\0x\0m<meta charset=utf-8>"s, "UTF-16LE"},
      {"\0<\0?\0x<meta charset=shift_jis>"s, "UTF-16BE"},
      {"<\0?\0x\0"s, "<none>"},
      {"<\0p\0>\0x\0"s, "<none>"},
      {"", "<none>"},
  };
  // An XML declaration counts only at byte 0, spelled "<?xml" in lower case and closed by ">". Its
  // quoted encoding is not trimmed, may be found even inside another attribute's value, and yields
  // to a meta with a known charset. Here utf-16 becomes UTF-8, but x-user-defined stays as named.
  // UTF-16 is read when the first eight bytes hold "<?xm" with a NUL after or before each byte.
  for (const auto& [document, encoding] : cases) {
    // Only the first 120 bytes are printed, so failures in the 1100-byte rows stay readable.
    EXPECT_EQ(name_of(declared_encoding(document)), encoding) << document.substr(0, 120);
  }
}

// The order is byte order mark, then a known Content-Type charset, then markup. An unknown header
// charset falls through to the markup, and when nothing is found the name is empty and the source
// is None.
TEST(HtmlEncoding, ByteOrderMarkThenHeaderThenMarkup) {
  struct Case {
    const char* content_type;
    std::string document;
    const char* name;
    EncodingSource source;
  };
  const Case cases[] = {
      {"text/html; charset=shift_jis", "\xEF\xBB\xBF<meta charset=euc-kr>", "UTF-8",
       EncodingSource::ByteOrderMark},
      {"text/html; charset=utf-8", "\xFF\xFE<\0p\0", "UTF-16LE", EncodingSource::ByteOrderMark},
      {"text/html; charset=shift_jis", "<meta charset=euc-kr>", "Shift_JIS",
       EncodingSource::ContentType},
      {"text/html; charset=bogus", "<meta charset=euc-kr>", "EUC-KR", EncodingSource::Markup},
      {"text/html", "<p>x", "", EncodingSource::None},
  };
  for (const Case& c : cases) {
    const DocumentEncoding encoding = document_encoding(c.content_type, c.document);
    EXPECT_EQ(encoding.name, c.name) << c.content_type;
    EXPECT_EQ(encoding.source, c.source) << c.content_type;
  }
}

// An ESC byte is a sign unless the document is read in ISO-2022-JP, and a NUL is a sign only in
// one of the first two bytes, so a NUL at the third byte gives None.
TEST(HtmlEncoding, SignsOfAnEncodingThatReadsMarkupOtherwise) {
  using Sign = AsciiIncompatibleSign;
  struct Case {
    std::string document;
    const char* read_in;
    Sign sign;
  };
  // A replacement-encoding label is a sign right after "=", optionally after a quote or skipped
  // whitespace and low bytes, inside a tag or in text, with character references decoded as in a
  // value, even after an earlier valid meta. The same word elsewhere, or after "=" and other text,
  // is no sign, and a final "=" gives None.
  const Case cases[] = {
      {"<p>x</p>", "UTF-8", Sign::None},
      {"<p>\x1B$B<b>x</b>\x1B(B", "UTF-8", Sign::EscapeByte},
      {"<p>\x1B$B<b>x</b>\x1B(B", "windows-1252", Sign::EscapeByte},
      {"<p>\x1B$B<b>x</b>\x1B(B", "ISO-2022-JP", Sign::None},
      {"<\0p\0"s, "UTF-8", Sign::NulInFirstTwoBytes},
      {"\0<\0p"s, "UTF-8", Sign::NulInFirstTwoBytes},
      {"<p\0"s, "UTF-8", Sign::None},
      {"<meta charset=replacement>", "UTF-8", Sign::ReplacementLabel},
      {"<meta charset=utf-8><meta charset = ' ISO-2022-KR'>", "UTF-8", Sign::ReplacementLabel},
      {"<meta http-equiv=content-type content='a;charset=hz-gb-2312'>", "UTF-8",
       Sign::ReplacementLabel},
      {"<p title=\"\tcsISO2022KR\">", "Shift_JIS", Sign::ReplacementLabel},
      {"<?xml encoding=\xA0\"iso-2022-cn-ext\"?>", "UTF-8", Sign::ReplacementLabel},
      {"<p>a ==\x01replacement", "ISO-2022-JP", Sign::ReplacementLabel},
      // spelled with character references, as a value reads them
      {"<meta charset=\"&#114;eplacement\">", "UTF-8", Sign::ReplacementLabel},
      {"<meta charset='&#x20;ISO&#45;2022-KR'>", "UTF-8", Sign::ReplacementLabel},
      {"<meta http-equiv=content-type content='a;charset&#61;hz-gb-2312'>", "UTF-8",
       Sign::ReplacementLabel},
      {"<p title=\"a &amp; replacement\">", "UTF-8", Sign::None},
      {"<p>the replacement part", "UTF-8", Sign::None},
      {"<p title=\"a replacement\">", "UTF-8", Sign::None},
      {"<p>a=b replacement", "UTF-8", Sign::None},
      {"<p>x=", "UTF-8", Sign::None},
      {"", "UTF-8", Sign::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_incompatible_sign(c.document, c.read_in), c.sign) << c.document;
  }
}

} // namespace
} // namespace sigmo::html
