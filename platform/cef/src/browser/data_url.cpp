/*
 * Turns a data: URL into the answer a backend's own loading gives: the text after the first comma
 * is percent-decoded, then base64-decoded when the header ends in ";base64", and the header's
 * first field becomes the MIME type.
 */
#include "browser/data_url.h"

#include <cstdio>
#include <string_view>

namespace cef_engine {
namespace {

// A '%' followed by two hex digits becomes that byte; any other '%' stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int value = 0;
      if (std::sscanf(std::string(text.substr(i + 1, 2)).c_str(), "%2x", &value) == 1) {
        out.push_back(static_cast<char>(value));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Takes both the standard and the URL-safe alphabet and skips every other character, padding
// included; "QQ==" gives bits 16, then 1040 at 12 bits, so it emits (1040 >> 4) & 0xff = 65.
std::string base64_decode(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    if (c == '+' || c == '-')
      return 62;
    if (c == '/' || c == '_')
      return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int d = digit(c);
    if (d < 0) {
      continue;
    }
    bits = (bits << 6) | static_cast<unsigned>(d);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

} // namespace

OwnAnswer decode_data_url(const std::string& url) {
  OwnAnswer answer;
  std::size_t comma = url.find(',');
  if (comma == std::string::npos) {
    answer.error = ERR_FAILED;
    return answer;
  }
  // The header starts after the five characters of "data:", so "data:,hi" has an empty header and
  // gives text/plain with body "hi".
  std::string meta = url.substr(5, comma - 5);
  std::string payload = percent_decode(std::string_view(url).substr(comma + 1));
  bool base64 = meta.size() >= 7 && meta.ends_with(";base64");
  if (base64) {
    meta.resize(meta.size() - 7);
    payload = base64_decode(payload);
  }
  std::string mime = meta.substr(0, meta.find(';'));
  answer.status = 200;
  answer.mime_type = mime.empty() ? "text/plain" : mime;
  answer.body = std::move(payload);
  return answer;
}

} // namespace cef_engine
