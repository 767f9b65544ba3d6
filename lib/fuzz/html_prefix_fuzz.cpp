// The document prefix over arbitrary bytes: its tokens lie back to back from the text's start,
// each of the kind its bytes say (whitespace, references that stand for it, NUL, a byte-order mark
// only first, markup that ends
// at a ">" unless the text ends inside it), a head tag or a token the text ends inside comes
// last, and the head's insertion offset is the start or end of one of them.
#include "fuzz_input.h"

#include "lib/html_prefix.h"

#include <string_view>

namespace {

using sigmo::fuzz::check;
using sigmo::html::PrefixToken;
using sigmo::html::PrefixTokenKind;

bool is_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_nul(char c) {
  return c == '\0';
}

bool all_of(std::string_view bytes, bool (*in_run)(char)) {
  for (char c : bytes) {
    if (!in_run(c))
      return false;
  }
  return !bytes.empty();
}

void check_token(std::string_view text, const PrefixToken& token) {
  const std::string_view bytes = text.substr(token.begin, token.end - token.begin);
  switch (token.kind) {
  case PrefixTokenKind::ByteOrderMark:
    check(token.begin == 0 && bytes == "\xEF\xBB\xBF", "a byte-order mark comes first only");
    return;
  case PrefixTokenKind::Whitespace:
    check(all_of(bytes, is_whitespace), "whitespace is whitespace");
    return;
  case PrefixTokenKind::Null:
    check(all_of(bytes, is_nul), "NUL runs are NUL");
    return;
  case PrefixTokenKind::WhitespaceReference:
    check(bytes == "&Tab;" || bytes == "&NewLine;" || bytes.starts_with("&#"),
          "a whitespace reference is numeric, &Tab; or &NewLine;");
    return;
  default:
    check(bytes.starts_with('<'), "markup starts with <");
    check(!token.closed || bytes.ends_with('>'), "closed markup ends with >");
    check(token.closed || token.end == text.size(), "only the text's end leaves markup open");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sigmo::html::PrefixReader reader(text);
  std::size_t end = 0;
  bool last = false;
  const std::size_t at = sigmo::html::head_insertion_offset(text);
  bool insertion_on_a_boundary = at == 0;
  while (std::optional<PrefixToken> token = reader.next()) {
    check(!last, "nothing follows a head tag or an open token");
    check(token->begin == end && token->end > token->begin && token->end <= size,
          "tokens lie back to back");
    check_token(text, *token);
    insertion_on_a_boundary =
        insertion_on_a_boundary || at == token->end || (!token->closed && at == token->begin);
    last = token->kind == PrefixTokenKind::HeadStartTag || !token->closed;
    end = token->end;
  }
  check(reader.offset() == end, "the prefix ends where its last token ends");
  check(insertion_on_a_boundary, "the head's insertion offset is a token boundary");
  return 0;
}
