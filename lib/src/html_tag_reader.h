// A start or end tag with its attributes, read as the HTML tokenizer reads it, for the scan of a
// document's start for its encoding: names in lower case, every attribute in order (also one
// whose name came before), and values with their character references decoded as far as an
// encoding declaration can tell (every reference to an ASCII character; any other character
// stands as U+FFFD or as written). Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sigmo::html {

struct TagAttribute {
  std::string name;
  std::string value;
};

struct Tag {
  std::string name;
  std::vector<TagAttribute> attributes;
  std::size_t end = std::string_view::npos; // one past its ">"; npos: the text ends inside it
};

// The tag whose name begins at `from` (after "<" or "</").
Tag read_tag(std::string_view text, std::size_t from);

} // namespace sigmo::html
