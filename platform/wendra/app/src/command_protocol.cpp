// The command protocol "ipc": page commands as POST requests from the application's own origin.
// Every request gets exactly one answer, whatever the page-command handler does with its call;
// a fatal error on the way still ends the worker thread that serves the request.
#include "request_path.h"
#include "wendra/protocols.h"

#include "lib/fatal.h"
#include "lib/text.h"
#include "lib/url.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace wendra {
namespace {

using nlohmann::json;
using sigmo::StatusCode;

constexpr std::string_view json_type = "application/json; charset=utf-8";

// The request's responder, taken by whichever answer comes first; later answers find it gone.
// Answers may come from the worker and, for a call the handler kept, from any other thread.
class AnswerSlot {
public:
  AnswerSlot(ProtocolResponder responder, std::string allowed_origin)
      : responder_(std::move(responder)), allowed_origin_(std::move(allowed_origin)) {}

  void answer(std::uint16_t status, const std::string& body) {
    std::optional<ProtocolResponder> responder;
    {
      std::lock_guard lock(mutex_);
      responder.swap(responder_);
    }
    if (!responder)
      return;
    HttpResponse response;
    response.status = StatusCode::from(status).value();
    if (status != 204)
      (void)response.headers.append("Content-Type", json_type);
    if (!allowed_origin_.empty()) {
      (void)response.headers.append("Access-Control-Allow-Origin", allowed_origin_);
      (void)response.headers.append("Vary", "Origin");
    }
    for (auto& [name, value] : extra_headers_)
      (void)response.headers.append(name, value);
    response.body = std::vector<std::uint8_t>(body.begin(), body.end());
    // Called without the lock: the responder runs runtime code that may take its own.
    std::move (*responder)(std::move(response));
  }

  void fail(std::uint16_t status, std::string_view code, std::string_view message) {
    json error = {{"error", message}, {"code", code}};
    answer(status, error.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  // Set before the first answer, on the worker.
  void add_header(std::string name, std::string value) {
    extra_headers_.emplace_back(std::move(name), std::move(value));
  }

private:
  std::mutex mutex_;
  std::optional<ProtocolResponder> responder_; // guarded by mutex_
  const std::string allowed_origin_;           // empty: foreign origin, no CORS headers
  std::vector<std::pair<std::string, std::string>> extra_headers_;
};

// Stops the SAX pass at the first container deeper than the limit, before any value is built.
struct DepthCheck : json::json_sax_t {
  int depth = 0;
  bool too_deep = false;
  bool enter() {
    too_deep = ++depth > max_command_json_depth;
    return !too_deep;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return --depth, true; }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return --depth, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

std::optional<json> parse_arguments(const std::vector<std::uint8_t>& body) {
  if (body.empty())
    return json::object();
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (!sigmo::is_valid_utf8(text))
    return std::nullopt;
  DepthCheck check;
  if (!json::sax_parse(text, &check, json::input_format_t::json, /*strict=*/true))
    return std::nullopt;
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded())
    return std::nullopt;
  return value;
}

bool is_json_media_type(const sigmo::HeaderValue* header) {
  if (!header)
    return false;
  std::string_view value = header->bytes();
  value = value.substr(0, value.find(';'));
  auto not_space = [](char c) { return c != ' ' && c != '\t'; };
  auto first = std::find_if(value.begin(), value.end(), not_space);
  auto last = std::find_if(value.rbegin(), value.rend(), not_space).base();
  std::string type(first, first < last ? last : first);
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type == "application/json";
}

// The command name of a path of exactly one non-empty segment; none when it is not one.
std::optional<std::string> command_name(const sigmo::Url& url) {
  const auto& segments = url.path_segments();
  if (url.has_opaque_path() || segments.size() != 1 || segments[0].empty())
    return std::nullopt;
  auto name = detail::percent_decode_utf8(segments[0]);
  if (!name || name->empty() || name->size() > max_command_name)
    return std::nullopt;
  return name;
}

class CommandProtocol {
public:
  CommandProtocol(std::shared_ptr<const PermissionTable> permissions,
                  std::shared_ptr<const PageCommandHandler> handler)
      : permissions_(std::move(permissions)), handler_(std::move(handler)) {}

  void operator()(const std::string& label, const HttpRequest& request,
                  ProtocolResponder responder) const {
    auto url = sigmo::Url::parse(request.uri);
    std::string origin = url.ok() ? own_origin(*url) : std::string();
    const sigmo::HeaderValue* sent = request.headers.first("Origin");
    bool local = !origin.empty() && sent && sent->bytes() == origin;
    auto slot = std::make_shared<AnswerSlot>(std::move(responder), local ? origin : "");
    try {
      if (!local)
        return slot->fail(403, "origin_not_allowed", "origin not allowed");
      serve(label, *url, request, slot);
    } catch (const sigmo::FatalThreadExit&) {
      throw; // a fatal error ends the worker, as on every worker (lib/fatal.h)
    } catch (...) {
      slot->fail(500, "internal_error", "internal error");
    }
  }

private:
  // The request's scheme, host "wendra.localhost" and the request's port.
  static std::string own_origin(const sigmo::Url& url) {
    return sigmo::Origin::tuple(url.scheme(), "wendra.localhost", url.port()).serialize();
  }

  void serve(const std::string& label, const sigmo::Url& url, const HttpRequest& request,
             const std::shared_ptr<AnswerSlot>& slot) const {
    std::string_view method = request.method.as_str();
    if (method == "OPTIONS") {
      slot->add_header("Access-Control-Allow-Methods", "POST");
      slot->add_header("Access-Control-Allow-Headers", "Content-Type");
      slot->add_header("Access-Control-Max-Age", "600");
      return slot->answer(204, "");
    }
    if (method != "POST") {
      slot->add_header("Allow", "POST, OPTIONS");
      return slot->fail(405, "method_not_allowed", "method not allowed");
    }
    if (!is_json_media_type(request.headers.first("Content-Type")))
      return slot->fail(415, "unsupported_media_type", "the body must be application/json");
    if (request.body.size() > max_command_body)
      return slot->fail(413, "body_too_large", "the body is larger than 1 MiB");
    auto name = command_name(url);
    if (!name)
      return slot->fail(400, "bad_command", "bad command name");
    auto args = parse_arguments(request.body);
    if (!args)
      return slot->fail(400, "malformed_json", "the body is not a JSON value of depth 64 or less");
    if (name->starts_with("plugin:")) {
      // The protocol accepted the request, so it comes from the application's own origin.
      if (!permissions_->allows(*name, label, /*from_local_origin=*/true))
        return slot->fail(403, "permission_denied", "command not allowed: " + *name);
      return slot->fail(501, "not_implemented", "command not implemented: " + *name);
    }
    call_handler(std::move(*name), std::move(*args), slot);
  }

  void call_handler(std::string name, json args, const std::shared_ptr<AnswerSlot>& slot) const {
    InvokeReply reply(
        [slot](InvokeAnswer answer) {
          if (auto* resolved = std::get_if<InvokeResolved>(&answer)) {
            std::string body;
            try {
              body = resolved->value.dump();
            } catch (const json::exception&) {
              return slot->fail(500, "internal_error", "the answer cannot be encoded as JSON");
            }
            return slot->answer(200, body);
          }
          slot->fail(400, "command_rejected", std::get<InvokeRejected>(answer).message);
        },
        [slot] { slot->fail(500, "internal_error", "the command was dropped unanswered"); });
    InvokeCall call{name, std::move(args), std::move(reply)};
    bool handled = false;
    try {
      handled = (*handler_)(call);
    } catch (const sigmo::FatalThreadExit&) {
      throw;
    } catch (...) {
      return slot->fail(500, "internal_error", "the command failed");
    }
    if (!handled && call.reply.is_pending())
      slot->fail(404, "command_not_found", "command not found: " + name);
    // A reply still pending here is dropped with `call`: answered 500 unless answered above.
  }

  std::shared_ptr<const PermissionTable> permissions_;
  std::shared_ptr<const PageCommandHandler> handler_;
};

} // namespace

ProtocolHandler command_protocol(std::shared_ptr<const PermissionTable> permissions,
                                 std::shared_ptr<const PageCommandHandler> handler) {
  CommandProtocol protocol(std::move(permissions), std::move(handler));
  return [protocol](std::string label, HttpRequest request, ProtocolResponder responder) {
    protocol(label, request, std::move(responder));
  };
}

} // namespace wendra
