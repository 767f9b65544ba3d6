// A start or end tag read as the HTML tokenizer reads it, for the readers of a document's start
// (the prefix and the encoding scan), so both agree on where every tag ends. It hands out spans of
// the text: the tag's name and each attribute's name and value as written, in order (also an
// attribute whose name came before). Callers fold case and decode references where they need
// to; reading a tag allocates nothing. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sigmo::html {

struct RawAttribute {
  std::string_view name;  // as written: the tokenizer folds ASCII letters to lower case
  std::string_view value; // between its quotes, or unquoted; empty when it has none
};

class TagReader {
public:
  // The tag whose name begins at `from` (after "<" or "</").
  TagReader(std::string_view text, std::size_t from);

  std::string_view name() const { return name_; }

  // The next attribute, or none once the tag is over.
  std::optional<RawAttribute> next_attribute();

  // Reads the rest of the tag: one past its ">", or npos when the text ends inside it (the
  // tokenizer then makes no token of it).
  std::size_t end();

private:
  RawAttribute read_attribute();
  std::size_t skip_space(std::size_t at) const;

  std::string_view text_;
  std::size_t at_;
  std::string_view name_;
  bool over_ = false;
  std::size_t end_ = std::string_view::npos;
};

} // namespace sigmo::html
