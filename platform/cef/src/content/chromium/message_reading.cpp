#include "content/chromium/message_reading.h"

#include "content/chromium/reused_buffer.h"
#include "content/chromium/surrogate_escapes.h"

#include <algorithm>

namespace cef_engine {
namespace {

using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// nlohmann's own builder of a parsed value (what Json::parse uses), refusing to go deeper than
// kDeepestNesting: the parse stops at the first level too deep.
class BoundedBuilder {
public:
  explicit BoundedBuilder(Json& root) : dom_(root, false) {}

  bool too_deep() const { return too_deep_; }

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return dom_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  bool key(Json::string_t& value) { return dom_.key(value); }
  bool start_object(std::size_t size) { return deeper() && dom_.start_object(size); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t size) { return deeper() && dom_.start_array(size); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return dom_.parse_error(position, token, error);
  }

private:
  bool deeper() {
    too_deep_ = ++depth_ > kDeepestNesting;
    return !too_deep_;
  }

  DomBuilder dom_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end of the string token that begins at `at` (just past its closing quote), or npos.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the scalar token (number, true, false, null) that begins at `at`.
std::size_t scalar_end(std::string_view text, std::size_t at) {
  std::size_t end = text.find_first_of(",:{}[]\" \t\n\r", at);
  return end == std::string_view::npos ? text.size() : end;
}

bool colon_follows(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) {
    ++at;
  }
  return at < text.size() && text[at] == ':';
}

// A string token's text; "" when it does not read as one.
std::string text_of(std::string_view token) {
  Json value = Json::parse(token, nullptr, false);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::optional<std::int64_t> integer_of(std::string_view token) {
  Json value = Json::parse(token, nullptr, false);
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return std::nullopt;
}

// Reads one text in order, keeping the members of the outline it meets at their levels.
class OutlineReader {
public:
  explicit OutlineReader(std::string_view text) : text_(text) {}

  MessageOutline read() {
    std::size_t at = 0;
    while (at < text_.size()) {
      char c = text_[at];
      if (c == '"') {
        std::size_t end = string_end(text_, at);
        if (end == std::string_view::npos) {
          break;
        }
        string_token(text_.substr(at, end - at), colon_follows(text_, end));
        at = end;
      } else if (c == '{' || c == '[') {
        open(c == '{');
        ++at;
      } else if (c == '}' || c == ']') {
        if (depth_ <= 1) {
          break; // the message's object ends (or the text was never one)
        }
        --depth_;
        key_.reset();
        ++at;
      } else if (is_blank(c) || c == ':' || c == ',') {
        ++at;
      } else {
        std::size_t end = scalar_end(text_, at);
        value(text_.substr(at, std::max(end, at + 1) - at), false);
        at = std::max(end, at + 1);
      }
    }
    return outline_;
  }

private:
  void open(bool object) {
    ++depth_;
    if (depth_ == 1) {
      in_object_ = object;
    } else if (depth_ == 2) {
      in_params_ = in_object_ && object && key_ == "params";
    }
    key_.reset();
  }

  void string_token(std::string_view token, bool is_key) {
    if (is_key) {
      key_ = depth_ <= 2 ? text_of(token) : std::string();
    } else {
      value(token, true);
    }
  }

  void value(std::string_view token, bool is_string) {
    if (key_ && depth_ == 1 && in_object_) {
      if (*key_ == "id") {
        outline_.id = is_string ? std::nullopt : integer_of(token);
      } else if (*key_ == "method") {
        outline_.method = is_string ? text_of(token) : std::string();
      } else if (*key_ == "sessionId") {
        outline_.session = is_string ? text_of(token) : std::string();
      }
    } else if (key_ && depth_ == 2 && in_params_ && *key_ == "requestId") {
      outline_.request_id = is_string ? text_of(token) : std::string();
    }
    key_.reset();
  }

  std::string_view text_;
  MessageOutline outline_;
  std::size_t depth_ = 0;          // objects and arrays open
  bool in_object_ = false;         // the text's outermost value is an object
  bool in_params_ = false;         // the value open at the second level is its "params"
  std::optional<std::string> key_; // the key whose value comes next, at the first two levels
};

} // namespace

sigmo::Result<Json, Unreadable> read_message(std::string_view text, std::string& rewritten) {
  EmptiedOnExit empty(rewritten); // read, or its outline taken
  std::string_view readable = with_unpaired_surrogates_replaced(text, rewritten);
  Json message;
  BoundedBuilder builder(message);
  bool parsed = Json::sax_parse(readable, &builder);
  if (parsed && message.is_object()) {
    return message;
  }
  Malformed fault{builder.too_deep()
                      ? "nested deeper than " + std::to_string(kDeepestNesting) + " levels"
                      : "not a JSON object"};
  return sigmo::Err{Unreadable{std::move(fault), outline_of(readable)}};
}

MessageOutline outline_of(std::string_view text) {
  return OutlineReader(text).read();
}

} // namespace cef_engine
