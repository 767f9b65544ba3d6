// Reads the start of an HTML document as the HTML standard's tokenizer and tree construction read
// it before the document's head exists: a byte-order mark, whitespace (also written as character
// references), comments (every ending the tokenizer knows, bogus ones included), doctypes, html
// start tags, end tags the tree
// construction ignores there, and at most one head start tag, which ends the prefix. Nothing
// after the prefix is read, so the cost follows the prefix, not the document. Where browsers
// read a prefix otherwise than the standard's text, the reader follows the browser: Chromium
// drops NUL characters from text outside foreign content, so they make no token at all.
//
// Works on the document's UTF-8 bytes (every byte the prefix's syntax looks at is ASCII). Pure:
// safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sigmo::html {

enum class PrefixTokenKind {
  ByteOrderMark,       // EF BB BF at the very start
  Whitespace,          // tab, LF, FF, CR and space, which the tree construction ignores here
  WhitespaceReference, // a character reference that decodes to one of those: "&#32;", "&Tab;"...
  Null,                // NUL characters, which the browser drops
  Comment,             // "<!--...", and the bogus comments "<?...", "<!...", "</ ..."
  Doctype,             // ends at its first ">", also inside quotes
  HtmlStartTag,        // any letter case
  IgnoredEndTag,       // an end tag other than head, body, html and br, or "</>" (no token at all)
  HeadStartTag,        // the last token of a prefix
};

struct PrefixToken {
  PrefixTokenKind kind;
  std::size_t begin;
  std::size_t end;    // one past the token's last byte
  bool closed = true; // false for a comment or doctype that the text ends inside
};

// The prefix token by token, back to back from offset 0.
class PrefixReader {
public:
  explicit PrefixReader(std::string_view text) : text_(text) {}

  // The next token of the prefix, or none once the prefix is over (at its end, `offset()` is
  // where the first token that is not part of it begins, or the text's end).
  std::optional<PrefixToken> next();

  std::size_t offset() const { return offset_; }

private:
  std::string_view text_;
  std::size_t offset_ = 0;
  bool done_ = false;
};

// Where an element written into the text becomes the first child of the document's head while
// the document's tree otherwise stays the same: right after the page's own head start tag, or
// else after the prefix's trailing whitespace, where the token that makes the head implied
// begins (so no whitespace becomes the head's text). A comment or doctype that the text ends
// inside would swallow anything written after it, so the element goes before such a token:
// the browser then reads that comment into the head, and such a doctype is dropped.
std::size_t head_insertion_offset(std::string_view text);

} // namespace sigmo::html
