#include "html_tag_reader.h"

namespace sigmo::html {
namespace {

bool is_tag_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool ends_a_name(char c) {
  return is_tag_space(c) || c == '/' || c == '>';
}

} // namespace

TagReader::TagReader(std::string_view text, std::size_t from) : text_(text), at_(from) {
  while (at_ < text_.size() && !ends_a_name(text_[at_])) {
    ++at_;
  }
  name_ = text_.substr(from, at_ - from);
}

std::optional<RawAttribute> TagReader::next_attribute() {
  while (!over_) {
    if (at_ >= text_.size()) {
      over_ = true;
      break;
    }
    const char c = text_[at_];
    if (c == '>') {
      over_ = true;
      end_ = at_ + 1;
      break;
    }
    // A "/" that no ">" follows is read again as before an attribute's name, like whitespace.
    if (is_tag_space(c) || c == '/') {
      ++at_;
      continue;
    }
    return read_attribute();
  }
  return std::nullopt;
}

std::size_t TagReader::end() {
  while (next_attribute()) {
  }
  return end_;
}

std::size_t TagReader::skip_space(std::size_t at) const {
  while (at < text_.size() && is_tag_space(text_[at])) {
    ++at;
  }
  return at;
}

// An attribute from its name's first character, which may be "=", to the end of its value.
RawAttribute TagReader::read_attribute() {
  const std::size_t name_begin = at_++;
  while (at_ < text_.size() && !ends_a_name(text_[at_]) && text_[at_] != '=') {
    ++at_;
  }
  const std::string_view name = text_.substr(name_begin, at_ - name_begin);
  const std::size_t after_name = skip_space(at_);
  if (after_name >= text_.size() || text_[after_name] != '=') {
    at_ = after_name;
    return {name, {}};
  }
  const std::size_t value = skip_space(after_name + 1);
  at_ = value;
  if (value >= text_.size() || text_[value] == '>') {
    return {name, {}};
  }
  const char quote = text_[value];
  if (quote == '"' || quote == '\'') {
    // Only a quote opened where a value begins holds a ">".
    const std::size_t close = text_.find(quote, value + 1);
    at_ = close == std::string_view::npos ? text_.size() : close + 1;
    return {name, text_.substr(value + 1, close - value - 1)};
  }
  while (at_ < text_.size() && !is_tag_space(text_[at_]) && text_[at_] != '>') {
    ++at_;
  }
  return {name, text_.substr(value, at_ - value)};
}

} // namespace sigmo::html
