// The command protocol "ipc" over arbitrary methods, URLs, headers and bodies: every request gets
// exactly one answer, with a status the protocol's contract names, a JSON body wherever it says
// JSON, the CORS headers only for the application's own origin, and a command reached only
// through a POST of valid JSON from that origin.
#include "fuzz_input.h"

#include "wendra/protocols.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;
using sigmo::fuzz::check;
using wendra::HttpRequest;
using wendra::HttpResponse;

sigmo::HeaderMap headers_of(std::string_view block) {
  sigmo::HeaderMap headers;
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      continue;
    std::string_view value = line.substr(colon + 1);
    if (value.starts_with(' '))
      value.remove_prefix(1);
    (void)headers.append(line.substr(0, colon), value);
  }
  return headers;
}

// Echoes its arguments for "echo", rejects "refuse", throws for "throw", keeps and drops the
// reply for "drop"; every other name is not handled.
bool page_command(wendra::InvokeCall& call) {
  if (call.name == "echo") {
    std::move(call.reply).resolve(call.args);
    return true;
  }
  if (call.name == "refuse") {
    std::move(call.reply).reject("refused");
    return true;
  }
  if (call.name == "throw")
    throw std::runtime_error("thrown");
  return call.name == "drop";
}

const wendra::ProtocolHandler& protocol() {
  static const wendra::ProtocolHandler handler = wendra::command_protocol(
      std::make_shared<const wendra::PermissionTable>(
          std::vector<wendra::PermissionEntry>{{"plugin:window|title", {"main"}, true}}),
      std::make_shared<const wendra::PageCommandHandler>(page_command));
  return handler;
}

std::string header(const sigmo::HeaderMap& headers, std::string_view name) {
  const sigmo::HeaderValue* value = headers.first(name);
  return value ? std::string(value->bytes()) : std::string();
}

} // namespace

// The input is "method\0uri\0headers\0body".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sigmo::fuzz::FuzzInput input(data, size);
  auto method = sigmo::Method::parse(input.field());
  if (!method)
    return 0;
  HttpRequest request;
  request.method = *method;
  request.uri = std::string(input.field());
  request.headers = headers_of(input.field());
  const std::string_view body = input.rest();
  request.body = std::vector<std::uint8_t>(body.begin(), body.end());
  const std::string origin = header(request.headers, "Origin");

  int answers = 0;
  int drops = 0;
  std::optional<HttpResponse> answer;
  protocol()("main", request,
             wendra::ProtocolResponder(
                 [&](HttpResponse response) {
                   ++answers;
                   answer = std::move(response);
                 },
                 [&] { ++drops; }));
  check(answers == 1 && drops == 0, "every request is answered exactly once, at once");

  const int status = answer->status.value();
  static const std::set<int> statuses{200, 204, 400, 403, 404, 405, 413, 415, 500, 501};
  check(statuses.contains(status), "the status is one the protocol's contract names");
  const std::string text(answer->body.bytes().begin(), answer->body.bytes().end());
  if (status == 204) {
    check(text.empty() && request.method.as_str() == "OPTIONS", "only a preflight gets 204");
  } else {
    check(header(answer->headers, "Content-Type") == "application/json; charset=utf-8",
          "every answer but a preflight is JSON");
    check(json::accept(text), "every JSON answer parses");
  }
  const std::string allowed = header(answer->headers, "Access-Control-Allow-Origin");
  check(allowed.empty() || allowed == origin, "CORS admits only the origin that was sent");
  if (allowed.empty())
    check(status == 403 || status == 500, "a foreign origin is refused");
  if (status == 200) {
    check(request.method.as_str() == "POST", "a command runs only for a POST");
    const json args = body.empty() ? json::object() : json::parse(body);
    check(json::parse(text) == args, "the echoed arguments are the body's JSON value");
  }
  return 0;
}
