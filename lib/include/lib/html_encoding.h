// The character encoding a browser reads an HTML document in, decided from its bytes and its
// Content-Type as the Encoding Standard and the HTML standard say, and as Chromium does where it
// reads otherwise: a byte-order mark; else a charset parameter naming a known label; else a
// declaration in the document's own markup; else the browser's default, which the caller knows.
//
// Encodings go by their names in the Encoding Standard ("UTF-8", "Shift_JIS", "replacement"...),
// which are also what a document's characterSet says. Pure: safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sigmo::html {

// The encoding a label names (ASCII whitespace around it ignored, any letter case), or none for
// a label the Encoding Standard does not know. The labels of ISO-2022-KR, HZ and ISO-2022-CN,
// and "replacement" itself, name "replacement", which reads a whole document as one U+FFFD.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The encoding a byte-order mark at the very start names: EF BB BF, FE FF or FF FE.
std::optional<std::string_view> byte_order_mark_encoding(std::string_view bytes);

// The encoding a Content-Type value's charset parameter names. Read as the browser reads the
// header: the first parameter named exactly "charset" (any case) whose value is not empty counts,
// quoted ("\"shift_jis\"", backslash escapes) or not; text inside another parameter's quoted
// value is no parameter. None when there is no such parameter or its value is no known label;
// the browser then ignores every later charset parameter as well.
std::optional<std::string_view> content_type_charset(std::string_view content_type);

// Where a Content-Type value's first parameter begins, as the browser reads it: the first ";"
// after the media type, or the end. A charset parameter written there is the first one.
std::size_t content_type_parameters_offset(std::string_view content_type);

// The encoding the document's own markup declares, as the browser finds it: UTF-16 when its first
// eight bytes or more begin "<?x" in UTF-16 (LE "3C 00 3F 00 78 00", BE "00 3C 00 3F 00 78");
// else the scan of its start for a meta element's charset, or its content with
// http-equiv="content-type"; else an XML declaration's encoding at the very start. The scan reads
// tokens as the tokenizer does (comments, tags with their attributes and character references,
// NUL in a value as U+FFFD, the text of script, style, title, textarea and the other raw-text
// elements skipped), stops at the first 1024 bytes once a tag that has no place in the head came
// first, and goes on while only head content was seen. A UTF-16 label in markup reads as UTF-8,
// and x-user-defined in a meta as windows-1252.
std::optional<std::string_view> declared_encoding(std::string_view document);

enum class EncodingSource {
  ByteOrderMark,
  ContentType,
  Markup,
  None, // the browser's default (and its guess from the bytes) decide
};

struct DocumentEncoding {
  std::string_view name; // empty when the source is None
  EncodingSource source;
};

// The encoding of a document served with this Content-Type, in that order of rank.
DocumentEncoding document_encoding(std::string_view content_type, std::string_view document);

// Signs in a document's bytes that the browser may read it in one of the encodings that read
// ASCII markup bytes otherwise than ASCII (ISO-2022-JP, UTF-16, replacement), should no
// byte-order mark or Content-Type label fix its encoding. Each is looked for in one pass.
enum class AsciiIncompatibleSign {
  None,
  EscapeByte,         // 0x1B anywhere: ISO-2022-JP shifts with it (and a guess from bytes sees it)
  NulInFirstTwoBytes, // markup in UTF-16
  ReplacementLabel,   // "iso-2022-kr", "hz-gb-2312"... or "replacement" standing as a value
};

// The first sign the document shows, leaving out the escape byte where it is read in
// ISO-2022-JP. A label stands as a value where an "=" comes before it with nothing between but
// quotes, spaces, controls and bytes above 0x7F (any case; what the label continues with is not
// looked at), in the bytes as written or with their character references decoded.
AsciiIncompatibleSign ascii_incompatible_sign(std::string_view document, std::string_view read_in);

} // namespace sigmo::html
