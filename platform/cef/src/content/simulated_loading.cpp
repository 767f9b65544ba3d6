/*
 * Resolves a request that no runtime handler served. After the URL is parsed, the first matching
 * case answers: a data: URL is decoded, a virtual site is matched by exact origin, an http URL to
 * a loopback host gets a real blocking libcurl exchange, any other http or https URL fails as an
 * unresolved name, and any other scheme as unknown. Failures are set in OwnAnswer.error. Status
 * and type are set only by a successful answer.
 */
#include "content/simulated_loading.h"

#include "browser/data_url.h"
#include "browser/request_objects.h"
#include "core/control_state.h"

#include <lib/url.h>

#include <curl/curl.h>

#include <mutex>
#include <optional>

namespace cef_engine {
namespace {

// One limit covers the whole exchange, from connecting to the end of the body.
constexpr long kLoopbackDeadlineMs = 10000;

// Returning the full byte count tells libcurl that every byte was taken; a smaller count would
// abort the transfer.
std::size_t curl_collect_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::size_t curl_collect_header(char* data, std::size_t size, std::size_t count, void* out) {
  std::string line(data, size * count);
  std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(" \t"));
      // A value made only of blanks is emptied whole: find_last_not_of gives npos, and npos + 1
      // wraps to 0.
      s.erase(s.find_last_not_of(" \t\r\n") + 1);
      return s;
    };
    static_cast<HeaderList*>(out)->emplace_back(trim(line.substr(0, colon)),
                                                trim(line.substr(colon + 1)));
  } else if (line.starts_with("HTTP/")) {
    // The headers of an earlier interim response are dropped, so only the final response's headers
    // are kept. For example, after "HTTP/1.1 100 Continue" and then "HTTP/1.1 200 OK", only the
    // 200's header lines remain.
    static_cast<HeaderList*>(out)->clear(); // a new response (after 100 Continue)
  }
  return size * count;
}

// Real HTTP to a loopback host, with one total deadline for the whole exchange.
OwnAnswer load_loopback(const RequestData& request) {
  static std::once_flag init;
  // call_once makes libcurl's global setup happen once per process, even when loads run on several
  // threads at once.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  OwnAnswer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    answer.error = ERR_FAILED;
    return answer;
  }
  std::string body = request_body(request);
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // "*" turns off every proxy, including one named in the environment.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kLoopbackDeadlineMs);
  // Keeps libcurl from using signals for its timeouts, which matters when it runs off the main
  // thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!body.empty()) {
    // libcurl does not copy POSTFIELDS data. `body` stays alive until after curl_easy_perform,
    // because it is a local of this function.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &curl_collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &curl_collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  CURLcode code = curl_easy_perform(curl);
  // Only a refused connection gets its own error. A timeout and every other failure become
  // ERR_FAILED.
  if (code == CURLE_COULDNT_CONNECT) {
    answer.error = ERR_CONNECTION_REFUSED;
  } else if (code != CURLE_OK) {
    answer.error = ERR_FAILED;
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    answer.status = static_cast<int>(status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    std::string mime = type != nullptr ? type : "";
    // Parameters are cut from the type, so "text/html; charset=utf-8" becomes "text/html". A type
    // without ';' is kept whole, and a response without one gives "".
    answer.mime_type = mime.substr(0, mime.find(';'));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

bool is_loopback_host(const std::string& host) {
  // The host is compared with these literal strings; no name lookup is done.
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::optional<VirtualSite> virtual_site_for(const sigmo::Url& url) {
  std::string origin = url.origin().serialize();
  for (const auto& [site, handler] : content_settings().virtual_sites) {
    // The first exact match of the serialized origin wins.
    if (site == origin) {
      return handler;
    }
  }
  return std::nullopt;
}

} // namespace

OwnAnswer load_simulated_resource(const RequestData& request) {
  auto url = sigmo::Url::parse(request.url);
  OwnAnswer answer;
  if (!url) {
    answer.error = ERR_FAILED;
  } else if (url.value().scheme() == "data") {
    answer = decode_data_url(request.url);
  } else if (auto site = virtual_site_for(url.value())) {
    // The site's handler is called synchronously, on this thread.
    VirtualAnswer a =
        (*site)({request.url, request.method, request.headers, request_body(request)});
    answer.hold = a.hold;
    answer.status = a.status;
    answer.mime_type = a.mime_type;
    answer.headers = a.headers;
    answer.body = a.body;
  } else if (url.value().scheme() == "http" && is_loopback_host(url.value().host())) {
    answer = load_loopback(request);
  } else if (url.value().scheme() == "http" || url.value().scheme() == "https") {
    answer.error = ERR_NAME_NOT_RESOLVED;
  } else {
    answer.error = ERR_UNKNOWN_URL_SCHEME;
  }
  return answer;
}

} // namespace cef_engine
