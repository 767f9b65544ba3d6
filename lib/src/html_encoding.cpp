#include "lib/html_encoding.h"

#include "lib/ascii.h"

#include <string>

namespace sigmo::html {
namespace {

bool is_linear_whitespace(char c) {
  return c == ' ' || c == '\t';
}

std::size_t skip_linear_whitespace(std::string_view text, std::size_t at) {
  while (at < text.size() && is_linear_whitespace(text[at])) {
    ++at;
  }
  return at;
}

// A parameter's value from `at`, quoted (backslash escapes, up to the closing quote or the end)
// or not (up to the next ";", trailing spaces and tabs left out); `at` moves to the ";" that ends
// the parameter or the end.
std::string parameter_value(std::string_view text, std::size_t& at) {
  std::string value;
  if (text[at] != '"') {
    const std::size_t end = std::min(text.find(';', at), text.size());
    std::size_t last = end;
    while (last > at && is_linear_whitespace(text[last - 1])) {
      --last;
    }
    value = text.substr(at, last - at);
    at = end;
    return value;
  }
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      ++at;
    }
    value += text[at];
  }
  at = std::min(text.find(';', at), text.size());
  return value;
}

// The value of the first charset parameter that has one, as the browser reads the header.
std::optional<std::string> charset_parameter(std::string_view text) {
  std::size_t at = content_type_parameters_offset(text);
  while (at < text.size()) {
    const std::size_t name_begin = skip_linear_whitespace(text, at + 1);
    const std::size_t name_end = text.find_first_of(";=", name_begin);
    if (name_end == std::string_view::npos) {
      return std::nullopt;
    }
    at = name_end;
    if (text[name_end] == ';') {
      continue; // a name without a value is no parameter
    }
    at = skip_linear_whitespace(text, name_end + 1);
    if (at >= text.size() || text[at] == ';') {
      continue; // an empty unquoted value is no parameter either
    }
    const std::string value = parameter_value(text, at);
    if (equals_ignoring_ascii_case(text.substr(name_begin, name_end - name_begin), "charset")) {
      return value;
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string_view> byte_order_mark_encoding(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    return "UTF-8";
  }
  if (bytes.starts_with("\xFE\xFF")) {
    return "UTF-16BE";
  }
  if (bytes.starts_with("\xFF\xFE")) {
    return "UTF-16LE";
  }
  return std::nullopt;
}

std::size_t content_type_parameters_offset(std::string_view content_type) {
  const std::size_t type = skip_linear_whitespace(content_type, 0);
  const std::size_t type_end =
      std::min(content_type.find_first_of(" \t;(", type), content_type.size());
  return std::min(content_type.find(';', type_end), content_type.size());
}

std::optional<std::string_view> content_type_charset(std::string_view content_type) {
  const std::optional<std::string> value = charset_parameter(content_type);
  return value ? encoding_for_label(*value) : std::nullopt;
}

DocumentEncoding document_encoding(std::string_view content_type, std::string_view document) {
  if (std::optional<std::string_view> name = byte_order_mark_encoding(document)) {
    return {*name, EncodingSource::ByteOrderMark};
  }
  if (std::optional<std::string_view> name = content_type_charset(content_type)) {
    return {*name, EncodingSource::ContentType};
  }
  if (std::optional<std::string_view> name = declared_encoding(document)) {
    return {*name, EncodingSource::Markup};
  }
  return {{}, EncodingSource::None};
}

} // namespace sigmo::html
