#include "loopback_http_client.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace orbel_sigmo {

namespace {

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without it the first easy handle would initialise the library lazily, which is not safe
    // while another thread does the same.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      std::abort();
  });
}

// What the transfer's callbacks learn; lives on the calling thread for one request.
struct Transfer {
  CURL* handle = nullptr;
  const LoopbackGet* request = nullptr;
  bool head_complete = false;
  bool body_too_long = false;
  long status = 0;
  std::string body;
};

// libcurl hands every header line of every answer here, interim (1xx) answers included; the
// blank line after a final answer's headers marks its head as complete.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n")
    return length;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200)
    return length;
  transfer.head_complete = true;
  transfer.status = status;
  // Returning less than given aborts the transfer: the caller wants the status only.
  if (transfer.request->body_mode == BodyMode::Skip)
    return 0;
  // A body announced longer than the limit is refused before any of it is read; one within it
  // gets its room at once.
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > 0 && static_cast<std::uint64_t>(announced) > transfer.request->body_limit) {
    transfer.body_too_long = true;
    return 0;
  }
  if (announced > 0)
    transfer.body.reserve(static_cast<std::size_t>(announced));
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.body.size() + length > transfer.request->body_limit) {
    transfer.body_too_long = true;
    return 0;
  }
  transfer.body.append(data, length);
  return length;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// "Name: value", or "Name;" for an empty value: libcurl drops a header written "Name:" with
// nothing after the colon, and sends "Name;" as the header with an empty value.
std::string header_line(const ExtraHeader& header) {
  std::string line(header.name);
  if (header.value.bytes().empty())
    return line + ";";
  line += ": ";
  line += header.value.bytes();
  return line;
}

std::string describe(CURLcode code, const char* details) {
  return details[0] != '\0' ? std::string(details) : std::string(curl_easy_strerror(code));
}

LoopbackOutcome classify(CURLcode code, const Transfer& transfer, const char* details) {
  if (transfer.head_complete) {
    HttpAnswer answer;
    answer.status = transfer.status;
    if (transfer.request->body_mode == BodyMode::Read) {
      if (transfer.body_too_long)
        answer.body = sigmo::Err{BodyFailure::TooLong};
      else if (code != CURLE_OK)
        answer.body = sigmo::Err{BodyFailure::ReadFailed};
      else
        answer.body = transfer.body;
    }
    return answer;
  }
  curl_off_t connect_time = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_CONNECT_TIME_T, &connect_time);
  if (code == CURLE_COULDNT_CONNECT || (code == CURLE_OPERATION_TIMEDOUT && connect_time == 0))
    return ConnectionFailed{describe(code, details)};
  return TransportFailed{describe(code, details)};
}

} // namespace

LoopbackOutcome loopback_get(const LoopbackGet& request) {
  initialise_curl_once();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle)
    return TransportFailed{"cannot create an HTTP request"};
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (request.header) {
    curl_slist* list = curl_slist_append(nullptr, header_line(*request.header).c_str());
    if (list == nullptr)
      return TransportFailed{"cannot create an HTTP request"};
    headers.reset(list);
  }

  Transfer transfer;
  transfer.handle = handle.get();
  transfer.request = &request;
  char details[CURL_ERROR_SIZE] = {};
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, details);
  // Large pieces: a body of megabytes arrives in a few reads rather than hundreds, which keeps
  // it inside the time limit on a busy machine.
  if (request.body_mode == BodyMode::Read)
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L * 1024L);
  const CURLcode code = curl_easy_perform(curl);
  return classify(code, transfer, details);
}

} // namespace orbel_sigmo
