// A test server for the browser test: one free loopback port answering the application's two
// hosts through the real protocol handlers, "wendra.localhost:P" (and, as a foreign origin with
// the same page, "127.0.0.1:P") with the asset protocol, "ipc.localhost:P" with the command
// protocol. Prints the port on the first line of standard output and serves until standard
// input closes.
#include "wendra/protocols.h"
#include "wendra_test_assets.h"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

using wendra::HttpRequest;
using wendra::HttpResponse;

std::atomic<int> handler_calls{0};

// "echo" answers its arguments; "calls" the number of calls the handler has had before it.
bool commands(wendra::InvokeCall& call) {
  int before = handler_calls++;
  if (call.name == "echo") {
    std::move(call.reply).resolve(call.args);
    return true;
  }
  if (call.name == "calls") {
    std::move(call.reply).resolve(before);
    return true;
  }
  return false;
}

HttpRequest convert(const httplib::Request& in) {
  HttpRequest out;
  out.method = sigmo::Method::parse(in.method).value();
  out.uri = "http://" + in.get_header_value("Host") + in.target;
  for (const auto& [name, value] : in.headers)
    (void)out.headers.append(name, value);
  out.body.assign(in.body.begin(), in.body.end());
  return out;
}

void answer(const HttpResponse& in, httplib::Response& out) {
  out.status = in.status.value();
  std::string type = "text/plain";
  for (const auto& header : in.headers) {
    if (header.name.as_str() == "content-type")
      type = header.value.bytes();
    else
      out.set_header(std::string(header.name.as_str()), std::string(header.value.bytes()));
  }
  auto body = in.body.bytes();
  out.set_content(std::string(body.begin(), body.end()), type);
}

void serve(const wendra::ProtocolHandler& protocol, const httplib::Request& request,
           httplib::Response& response) {
  auto answered = std::make_shared<std::promise<HttpResponse>>();
  auto future = answered->get_future();
  protocol(
      "main", convert(request),
      wendra::ProtocolResponder([answered](HttpResponse r) { answered->set_value(std::move(r)); },
                                [answered] {
                                  HttpResponse lost;
                                  lost.status = sigmo::StatusCode::from(599).value();
                                  answered->set_value(std::move(lost));
                                }));
  answer(future.get(), response);
}

} // namespace

int main() {
  auto assets = wendra::asset_protocol(wendra_test_assets());
  auto ipc = wendra::command_protocol(std::make_shared<const wendra::PermissionTable>(),
                                      std::make_shared<const wendra::PageCommandHandler>(commands));

  httplib::Server server;
  auto route = [&](const httplib::Request& request, httplib::Response& response) {
    std::string host = request.get_header_value("Host");
    serve(host.starts_with("ipc.localhost:") ? ipc : assets, request, response);
  };
  // One route per method, since only these read the request's body.
  server.Get(".*", route).Post(".*", route).Put(".*", route).Delete(".*", route);
  server.Options(".*", route).Patch(".*", route);
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "cannot bind a loopback port\n");
    return 1;
  }
  std::thread listener([&] { server.listen_after_bind(); });
  std::cout << port << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  listener.join();
  return 0;
}
