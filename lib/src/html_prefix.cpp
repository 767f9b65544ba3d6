/*
 * Splits the start of an HTML document into the pieces that can come before, or be, its head start
 * tag: a byte order mark, whitespace, whitespace character references, runs of NUL bytes,
 * comments, doctypes, skipped end tags and the html and head start tags. PrefixReader::next hands
 * them out one at a time from offset_. done_ ends the sequence at the head start tag, at a token
 * the text ends inside, or at the first thing that is none of these, which is left unconsumed.
 * head_insertion_offset drives the reader to find the byte offset just past that prefix.
 */
#include "lib/html_prefix.h"

#include "html_character_reference.h"
#include "html_comment.h"
#include "html_tag_reader.h"
#include "lib/ascii.h"

namespace sigmo::html {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where a character reference at `at` that decodes to whitespace ends, as the tokenizer reads
// it: numeric ("&#32;", "&#x20;", leading zeros, ";" optional) or "&Tab;" and "&NewLine;"; npos
// for any other "&", which is text.
std::size_t whitespace_reference_end(std::string_view text, std::size_t at) {
  for (std::string_view named : {"&Tab;", "&NewLine;"}) {
    if (text.substr(at).starts_with(named)) {
      return at + named.size();
    }
  }
  const std::optional<NumericReference> reference = numeric_reference(text, at);
  // The 0x7F bound is checked before the cast: "&#288;" is 0x120, which a char cast would turn
  // into 0x20, a space.
  if (!reference || reference->value > 0x7F ||
      !is_whitespace(static_cast<char>(reference->value))) {
    return std::string_view::npos;
  }
  return reference->end;
}

// These end tags stop the prefix instead of being skipped, so reading ends just before them.
bool ends_the_prefix_as_end_tag(std::string_view name) {
  for (std::string_view ending : {"head", "body", "html", "br"}) {
    if (equals_ignoring_ascii_case(name, ending)) {
      return true;
    }
  }
  return false;
}

} // namespace

std::optional<PrefixToken> PrefixReader::next() {
  if (done_ || offset_ == text_.size()) {
    return std::nullopt;
  }
  const std::size_t begin = offset_;
  const std::string_view rest = text_.substr(begin);
  // An end of npos means the text ended inside the token: it runs to the end of the text, is
  // marked unclosed and ends the reading, as a head start tag also does.
  auto token = [&](PrefixTokenKind kind, std::size_t end) -> std::optional<PrefixToken> {
    const bool closed = end != std::string_view::npos;
    offset_ = closed ? end : text_.size();
    done_ = !closed || kind == PrefixTokenKind::HeadStartTag;
    return PrefixToken{kind, begin, offset_, closed};
  };
  auto run_end = [&](auto in_run) {
    std::size_t end = begin;
    while (end < text_.size() && in_run(text_[end])) {
      ++end;
    }
    return end;
  };
  // Ends the reading without consuming anything, so offset_ stays at the start of what could not
  // be read.
  auto stop = [&]() -> std::optional<PrefixToken> {
    done_ = true;
    return std::nullopt;
  };

  // A byte order mark counts only at offset 0.
  if (begin == 0 && rest.starts_with(kByteOrderMark)) {
    return token(PrefixTokenKind::ByteOrderMark, kByteOrderMark.size());
  }
  if (is_whitespace(rest[0])) {
    return token(PrefixTokenKind::Whitespace, run_end(is_whitespace));
  }
  if (rest[0] == '&') {
    const std::size_t end = whitespace_reference_end(text_, begin);
    return end == std::string_view::npos ? stop()
                                         : token(PrefixTokenKind::WhitespaceReference, end);
  }
  if (rest[0] == '\0') {
    return token(PrefixTokenKind::Null, run_end([](char c) { return c == '\0'; }));
  }
  if (rest[0] != '<' || rest.size() < 2) {
    return stop(); // text, or a "<" that the tokenizer reads as text
  }
  const char second = rest[1];
  if (second == '!') {
    if (rest.substr(2).starts_with("--")) {
      return token(PrefixTokenKind::Comment, comment_end(text_, begin + 4));
    }
    // The match ignores case, so "<!DocType" is a doctype too; any other "<!" opens a comment.
    const bool doctype = equals_ignoring_ascii_case(rest.substr(2, 7), "doctype");
    return token(doctype ? PrefixTokenKind::Doctype : PrefixTokenKind::Comment,
                 after_next_gt(text_, begin + 2));
  }
  if (second == '?') {
    return token(PrefixTokenKind::Comment, after_next_gt(text_, begin + 2));
  }
  if (second == '/') {
    if (rest.size() < 3) {
      return stop(); // "</" at the end is text
    }
    if (rest[2] == '>') {
      return token(PrefixTokenKind::IgnoredEndTag, begin + 3);
    }
    // An end tag needs a letter after "</"; "</1>" is read as a comment instead.
    if (!is_ascii_alpha(rest[2])) {
      return token(PrefixTokenKind::Comment, after_next_gt(text_, begin + 2));
    }
    TagReader tag(text_, begin + 2);
    const std::size_t end = tag.end();
    if (end == std::string_view::npos || ends_the_prefix_as_end_tag(tag.name())) {
      return stop();
    }
    return token(PrefixTokenKind::IgnoredEndTag, end);
  }
  if (!is_ascii_alpha(second)) {
    return stop();
  }
  TagReader tag(text_, begin + 1);
  const std::size_t end = tag.end();
  if (end == std::string_view::npos) {
    return stop(); // a tag the text ends inside makes no token
  }
  if (equals_ignoring_ascii_case(tag.name(), "html")) {
    return token(PrefixTokenKind::HtmlStartTag, end);
  }
  if (equals_ignoring_ascii_case(tag.name(), "head")) {
    return token(PrefixTokenKind::HeadStartTag, end);
  }
  return stop();
}

// Example: "\n\n<p>" gives a whitespace token ending at 2, then "<p" stops the reader, so its
// offset 2 is returned; "<head>x" returns 6, one past the head start tag.
std::size_t head_insertion_offset(std::string_view text) {
  PrefixReader reader(text);
  while (std::optional<PrefixToken> token = reader.next()) {
    if (!token->closed) {
      return token->begin;
    }
    if (token->kind == PrefixTokenKind::HeadStartTag) {
      return token->end;
    }
  }
  return reader.offset();
}

} // namespace sigmo::html
