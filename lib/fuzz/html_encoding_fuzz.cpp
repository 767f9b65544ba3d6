// The encoding of a document over arbitrary Content-Type values and bytes: every answer is an
// encoding's name that names itself as a label, markup declares UTF-16 only where the document
// begins "<?x" in it (a meta's bytes cannot be in it), a charset written where the parameters
// begin is the one the browser reads, and markup that shows no sign of UTF-16 or replacement
// declares neither.
#include "fuzz_input.h"

#include "lib/html_encoding.h"

#include <string>

namespace {

using sigmo::fuzz::check;

void check_name(std::optional<std::string_view> encoding) {
  check(!encoding || sigmo::html::encoding_for_label(*encoding) == encoding,
        "an encoding's name is a label of itself");
}

} // namespace

// The input is "content type\0document".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sigmo::fuzz::FuzzInput input(data, size);
  const std::string_view content_type = input.field();
  const std::string_view document = input.rest();

  check_name(sigmo::html::content_type_charset(content_type));
  const std::optional<std::string_view> declared = sigmo::html::declared_encoding(document);
  check_name(declared);
  using namespace std::string_view_literals;
  const bool utf16_start = document.size() >= 8 && (document.starts_with("<\0?\0x\0"sv) ||
                                                    document.starts_with("\0<\0?\0x"sv));
  check((declared == "UTF-16LE" || declared == "UTF-16BE") == utf16_start,
        "markup declares UTF-16 exactly where the document begins \"<?x\" in it");
  if (declared && sigmo::html::ascii_incompatible_sign(document, *declared) ==
                      sigmo::html::AsciiIncompatibleSign::None) {
    check(*declared != "replacement" && *declared != "UTF-16LE" && *declared != "UTF-16BE",
          "markup without a sign declares no encoding that reads markup otherwise");
  }
  const sigmo::html::DocumentEncoding encoding =
      sigmo::html::document_encoding(content_type, document);
  check(encoding.name.empty() == (encoding.source == sigmo::html::EncodingSource::None),
        "only a document that declares nothing has no encoding");

  const std::size_t at = sigmo::html::content_type_parameters_offset(content_type);
  check(at <= content_type.size() && (at == content_type.size() || content_type[at] == ';'),
        "parameters begin at a \";\" or the end");
  const std::string pinned = std::string(content_type.substr(0, at)) + "; charset=shift_jis" +
                             std::string(content_type.substr(at));
  check(sigmo::html::content_type_charset(pinned) == "Shift_JIS",
        "a charset written where the parameters begin is the one read");
  return 0;
}
