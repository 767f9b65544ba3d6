// Serves pages the way a custom protocol's responder does, for the browser test: reads one case a
// line from standard input, {"headers": [[name, value]...], "scripts": [text...], "body": base64,
// "frame": "main" or "sub"}, the handler's header lines in order (a name may come more than once)
// and the document the request is for (a main frame's where "frame" is absent), and writes one
// line for each, {"body": base64, "headers": [[name, value]...]}, the body and headers as the
// engine would get them. One process answers every case of a run.
#include "runtime/cef_impl/request_handler/protocol_response.h"
#include "runtime/cef_impl/request_handler/script_hash.h"

#include "lib/base64.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

sigmo::HttpResponse response_of(const json& page) {
  sigmo::HttpResponse response;
  for (const json& header : page.at("headers")) {
    (void)response.headers.append(header.at(0).get<std::string>(), header.at(1).get<std::string>())
        .value();
  }
  response.body = sigmo::HttpBody(sigmo::base64_decode(page.at("body").get<std::string>()).value());
  return response;
}

runtime::PageFrame frame_of(const json& page) {
  const std::string frame = page.value("frame", "main");
  if (frame != "main" && frame != "sub") {
    throw std::invalid_argument("a case's frame is \"main\" or \"sub\", not \"" + frame + "\"");
  }
  return frame == "main" ? runtime::PageFrame::Main : runtime::PageFrame::Other;
}

json served_of(const json& page) {
  std::vector<wendra::InitializationScript> given;
  for (const json& script : page.at("scripts")) {
    given.push_back({script.get<std::string>(), false});
  }
  const runtime::ServedResponse served = runtime::prepare_served_response(
      runtime::hash_init_scripts(std::move(given)), frame_of(page), response_of(page));
  json headers = json::array();
  for (const sigmo::Header& header : served.headers) {
    headers.push_back({std::string(header.name.as_str()), std::string(header.value.bytes())});
  }
  return {{"body", sigmo::base64_encode(served.body)}, {"headers", headers}};
}

} // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << served_of(json::parse(line)).dump() << '\n' << std::flush;
  }
  return 0;
}
