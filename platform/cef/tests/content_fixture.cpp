/*
 * Builds the C API objects that the content tests hand to the runtime. Each constructor fills its
 * struct's function-pointer slots with capture-free lambdas. Each lambda gets its owning object
 * back through from(self), most log the call to the shared event log, and each releases the
 * counted arguments it doesn't keep. The factory's create slot records each request's body and
 * resource type by path, then looks the path up in its page map; on a hit it makes a resource
 * handler for that SitePage, whose Road picks how open, process_request and get_response_headers
 * answer. The client's getters hand out its member handlers, and the ContentTest helpers open and
 * close a browser and register a factory on the global context.
 */
#include "content_fixture.h"

#include <algorithm>
#include <cstring>

namespace cef_test {
namespace {

// Converts the string to UTF-8 and frees it, so the caller is left owning nothing. A null string
// gives the literal "<null>" instead of a dereference.
std::string take_userfree(cef_string_userfree_t text) {
  if (text == nullptr) {
    return "<null>";
  }
  std::string out = to_utf8(*text);
  cef_string_userfree_utf16_free(text);
  return out;
}

// get_url gives a userfree string, which take_userfree frees; the request's own reference stays
// with the caller.
std::string url_of(cef_request_t* request) {
  return take_userfree(request->get_url(request));
}

std::string path_of(const std::string& url) {
  std::size_t scheme = url.find("://");
  std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

// An I/O slot notes a call from any other thread.
void io_event(std::string event) {
  // The tests look for this mark to assert that every I/O slot ran on the I/O thread.
  if (!cef_sim::is_io_thread()) {
    event += " NOT-IO";
  }
  // The "io " prefix lets the tests' io_calls separate these entries from the UI-thread slots'
  // entries.
  events().add("io " + event);
}

// The request's body as the handlers get it; none when it has no post data.
std::optional<std::string> request_body(cef_request_t* request) {
  // The post data is released at the end. A null here means "no body", which is kept apart from an
  // empty body.
  cef_post_data_t* post = request->get_post_data(request);
  if (post == nullptr) {
    return std::nullopt;
  }
  // count goes in as the vector's size and may come back smaller from get_elements; the loop uses
  // the returned count and skips null slots.
  std::size_t count = post->get_element_count(post);
  std::vector<cef_post_data_element_t*> elements(count, nullptr);
  post->get_elements(post, &count, elements.data());
  std::string body;
  for (std::size_t i = 0; i < count; ++i) {
    cef_post_data_element_t* element = elements[i];
    if (element == nullptr) {
      continue;
    }
    if (element->get_type(element) == PDE_TYPE_BYTES) {
      // Sized to the reported count, then cut to what get_bytes actually copied, so a short copy
      // leaves no trailing zero bytes.
      std::string bytes(element->get_bytes_count(element), '\0');
      bytes.resize(element->get_bytes(element, bytes.size(), bytes.data()));
      body += bytes;
    } else if (element->get_type(element) == PDE_TYPE_EMPTY) {
      // This marker lets a test tell an element with no data apart from no element at all.
      body += "<empty>";
    }
    // Each non-null element is released once, whatever its type.
    release(element);
  }
  release(post);
  return body;
}

std::string frame_kind(cef_frame_t* frame) {
  return frame->is_main(frame) ? "main" : "child";
}

// slot points to one of cef_response_t's string-setter fields, so one helper serves any of them.
// EngineString keeps the converted text alive through the call.
void set_text(cef_response_t* response,
              void (*cef_response_t::*slot)(cef_response_t*, const cef_string_t*),
              const std::string& text) {
  EngineString value(text);
  (response->*slot)(response, value.get());
}

} // namespace

TestResourceHandler::TestResourceHandler() {
  api.open = [](cef_resource_handler_t* self, cef_request_t* request, int* handle,
                cef_callback_t* callback) {
    // from(self) maps the C struct back to the wrapper that embeds it; the cast relies on self
    // being this handler's own api.
    auto* h = static_cast<TestResourceHandler*>(from(self));
    io_event("open");
    release(request);
    // Each Road maps to a (handle, return) pair. OpenNow and Redirect give 1/1. OpenLater and Hold
    // give 0/1 and park the callback. OpenBothSet gives 1/0. Process and ProcessRefused fall to
    // the default, 0/0; in the first test this is followed by process_request.
    switch (h->page.road) {
    case Road::OpenNow:
    case Road::Redirect:
      *handle = 1;
      release(callback);
      return 1;
    case Road::OpenLater:
    case Road::Hold:
      *handle = 0;
      // waiting takes over the callback's reference; whoever exchanges it out later, the test or
      // cancel, must release it.
      h->waiting = callback;
      return 1;
    case Road::OpenBothSet:
      *handle = 1;
      release(callback);
      return 0;
    default:
      *handle = 0;
      release(callback);
      return 0;
    }
  };
  api.process_request = [](cef_resource_handler_t* self, cef_request_t* request,
                           cef_callback_t* callback) {
    auto* h = static_cast<TestResourceHandler*>(from(self));
    io_event("process_request");
    release(request);
    // A refused request gives up the callback unanswered and returns 0.
    if (h->page.road == Road::ProcessRefused) {
      release(callback);
      return 0;
    }
    // Answered from another thread, as a worker would.
    std::thread([callback] {
      callback->cont(callback);
      release(callback);
    }).join();
    return 1;
  };
  api.get_response_headers = [](cef_resource_handler_t* self, cef_response_t* response,
                                int64_t* length, cef_string_t* redirect) {
    auto* h = static_cast<TestResourceHandler*>(from(self));
    io_event("get_response_headers");
    if (h->page.road == Road::Redirect) {
      // Only the Redirect road fills redirect, for example with "/new".
      cef_string_utf8_to_utf16(h->page.redirect_to.data(), h->page.redirect_to.size(), redirect);
    }
    response->set_status(response, 200);
    set_text(response, &cef_response_t::set_mime_type, h->page.mime);
    // The same header is set twice, first with overwrite 1 and then 0. The first test expects both
    // values, "a" then "b", in the response.
    EngineString name("X-Served"), a("a"), b("b");
    response->set_header_by_name(response, name.get(), a.get(), 1);
    response->set_header_by_name(response, name.get(), b.get(), 0);
    release(response);
    *length = -1;
  };
  api.read = [](cef_resource_handler_t* self, void* out, int size, int* n,
                cef_resource_read_callback_t* callback) {
    auto* h = static_cast<TestResourceHandler*>(from(self));
    release(callback);
    // offset only ever grows by n, which is at most left, so left never wraps below zero.
    std::size_t left = h->page.body.size() - h->offset;
    *n = static_cast<int>(std::min<std::size_t>(left, static_cast<std::size_t>(size)));
    std::memcpy(out, h->page.body.data() + h->offset, static_cast<std::size_t>(*n));
    h->offset += static_cast<std::size_t>(*n);
    io_event("read " + std::to_string(*n));
    // Returning 0 once the body is used up (n == 0) is how a body of unknown length (-1) ends.
    return *n > 0 ? 1 : 0;
  };
  api.cancel = [](cef_resource_handler_t* self) {
    auto* h = static_cast<TestResourceHandler*>(from(self));
    io_event("cancel");
    // The exchange means a parked callback is released only once, even if the test exchanges it
    // out at the same time.
    if (cef_callback_t* waiting = h->waiting.exchange(nullptr)) {
      release(waiting);
    }
  };
}

TestFactory::TestFactory() {
  api.create = [](cef_scheme_handler_factory_t* self, cef_browser_t* browser, cef_frame_t* frame,
                  const cef_string_t* scheme, cef_request_t* request) -> cef_resource_handler_t* {
    auto* f = static_cast<TestFactory*>(from(self));
    // The URL, body and type are all read before the request is released at 166.
    std::string url = url_of(request);
    io_event("create " + to_utf8(*scheme) + " " + path_of(url));
    std::optional<std::string> body = request_body(request);
    cef_resource_type_t type = request->get_resource_type(request);
    release(browser);
    release(frame);
    release(request);
    // create runs on the I/O thread while the test reads made, bodies and types, so all four are
    // guarded by one mutex.
    std::lock_guard lock(f->mutex);
    if (body) {
      // A request without post data leaves any earlier body for that path in place.
      f->bodies[path_of(url)] = *body;
    }
    // The type is overwritten on each request, so the last one wins.
    f->types[path_of(url)] = type;
    auto page = f->pages.find(path_of(url));
    if (page == f->pages.end()) {
      // An unknown path gets no handler; this is the "/missing" case in the tests.
      return nullptr;
    }
    // made only ever grows here, so a handler stays alive for as long as the factory does, and
    // last() can reach it after the runtime lets it go. The page is copied into the handler.
    f->made.push_back(std::make_unique<TestResourceHandler>());
    f->made.back()->page = page->second;
    return f->made.back()->give();
  };
}

std::optional<std::string> TestFactory::body_of(const std::string& path) {
  std::lock_guard lock(mutex);
  auto body = bodies.find(path);
  // The body is copied out while the lock is held.
  return body == bodies.end() ? std::nullopt : std::optional<std::string>(body->second);
}

std::optional<cef_resource_type_t> TestFactory::type_of(const std::string& path) {
  std::lock_guard lock(mutex);
  auto type = types.find(path);
  return type == types.end() ? std::nullopt : std::optional(type->second);
}

TestResourceHandler* TestFactory::last() {
  std::lock_guard lock(mutex);
  // Gives the newest handler or null; the pointer stays valid as long as the factory lives.
  return made.empty() ? nullptr : made.back().get();
}

TestResourceRequestHandler::TestResourceRequestHandler() {
  api.on_before_resource_load = [](cef_resource_request_handler_t* self, cef_browser_t* b,
                                   cef_frame_t* f, cef_request_t* r, cef_callback_t* callback) {
    io_event("on_before_resource_load");
    release(b);
    release(f);
    release(r);
    release(callback);
    // The configured answer, RV_CONTINUE by default.
    return static_cast<TestResourceRequestHandler*>(from(self))->before_load;
  };
  api.get_resource_handler = [](cef_resource_request_handler_t*, cef_browser_t* b, cef_frame_t* f,
                                cef_request_t* r) -> cef_resource_handler_t* {
    io_event("get_resource_handler");
    release(b);
    release(f);
    release(r);
    // Always null. The first test then expects the factory's create call next.
    return nullptr;
  };
  api.on_resource_redirect = [](cef_resource_request_handler_t*, cef_browser_t* b, cef_frame_t* f,
                                cef_request_t* r, cef_response_t* response, cef_string_t* new_url) {
    io_event("on_resource_redirect " + to_utf8(*new_url));
    release(b);
    release(f);
    release(r);
    release(response);
  };
  api.on_resource_response = [](cef_resource_request_handler_t*, cef_browser_t* b, cef_frame_t* f,
                                cef_request_t* r, cef_response_t* response) {
    release(b);
    release(f);
    // This slot logs nothing and answers 0.
    release(r);
    release(response);
    return 0;
  };
  api.on_resource_load_complete = [](cef_resource_request_handler_t*, cef_browser_t* b,
                                     cef_frame_t* f, cef_request_t* r, cef_response_t* response,
                                     cef_urlrequest_status_t status, int64_t received) {
    // Logs the status and received byte count; the hold test expects "3 0".
    io_event("on_resource_load_complete " + std::to_string(status) + " " +
             std::to_string(received));
    release(b);
    release(f);
    release(r);
    release(response);
  };
  api.on_protocol_execution = [](cef_resource_request_handler_t*, cef_browser_t* b, cef_frame_t* f,
                                 cef_request_t* r, int*) {
    io_event("on_protocol_execution");
    release(b);
    release(f);
    release(r);
  };
}

TestRequestHandler::TestRequestHandler() {
  api.on_before_browse = [](cef_request_handler_t* self, cef_browser_t* b, cef_frame_t* f,
                            cef_request_t* r, int gesture, int redirect) {
    events().add("on_before_browse " + path_of(url_of(r)) + " " + std::to_string(gesture) + " " +
                 std::to_string(redirect));
    release(b);
    release(f);
    release(r);
    auto* h = static_cast<TestRequestHandler*>(from(self));
    // && binds tighter than ?:, so a redirect with refuse_redirects set answers 1, and anything
    // else answers browse_answer. With browse_answer 1, "/old" logs "on_before_browse /old 1 0"
    // and goes no further.
    return redirect != 0 && h->refuse_redirects ? 1 : h->browse_answer;
  };
  api.get_resource_request_handler =
      [](cef_request_handler_t* self, cef_browser_t* b, cef_frame_t* f, cef_request_t* r,
         int is_navigation, int, const cef_string_t*, int*) -> cef_resource_request_handler_t* {
    io_event("get_resource_request_handler " + path_of(url_of(r)) + " " +
             std::to_string(is_navigation));
    release(b);
    release(f);
    release(r);
    auto* h = static_cast<TestRequestHandler*>(from(self));
    // When with_resource_handler is false, no resource-request handler is given, and the engine's
    // own-loading test runs without factory slots.
    return h->with_resource_handler ? h->resource.give() : nullptr;
  };
  api.on_render_view_ready = [](cef_request_handler_t*, cef_browser_t* b) {
    events().add("on_render_view_ready");
    release(b);
  };
  api.on_render_process_terminated = [](cef_request_handler_t*, cef_browser_t* b,
                                        cef_termination_status_t status, int code,
                                        const cef_string_t* text) {
    events().add("on_render_process_terminated " + std::to_string(status) + " " +
                 std::to_string(code) + " " + to_utf8(*text));
    release(b);
  };
  api.on_document_available_in_main_frame = [](cef_request_handler_t*, cef_browser_t* b) {
    events().add("on_document_available_in_main_frame");
    release(b);
  };
}

TestLoadHandler::TestLoadHandler() {
  api.on_loading_state_change = [](cef_load_handler_t*, cef_browser_t* b, int loading, int back,
                                   int forward) {
    // The three flags are joined with no separator, so "100" means loading with no back or
    // forward, and "010" means idle with back available.
    events().add("on_loading_state_change " + std::to_string(loading) + std::to_string(back) +
                 std::to_string(forward));
    release(b);
  };
  api.on_load_start = [](cef_load_handler_t* self, cef_browser_t* b, cef_frame_t* f,
                         cef_transition_type_t t) {
    events().add("on_load_start " + frame_kind(f) + " " + std::to_string(t));
    release(b);
    auto* h = static_cast<TestLoadHandler*>(from(self));
    auto& kept = h->child_frames;
    // Only a child frame's first load start keeps the reference. A frame already in the list falls
    // through and has this call's reference released.
    if (h->keep_child_frames && !f->is_main(f) &&
        std::find(kept.begin(), kept.end(), f) == kept.end()) {
      kept.push_back(f);
      return;
    }
    release(f);
  };
  api.on_load_end = [](cef_load_handler_t* self, cef_browser_t* b, cef_frame_t* f, int status) {
    events().add("on_load_end " + frame_kind(f) + " " + std::to_string(status));
    auto* h = static_cast<TestLoadHandler*>(from(self));
    if (!h->script.empty() && f->is_main(f)) {
      EngineString code(h->script), url("test://load-end");
      f->execute_java_script(f, code.get(), url.get(), 3);
    }
    release(b);
    release(f);
  };
  api.on_load_error = [](cef_load_handler_t*, cef_browser_t* b, cef_frame_t* f,
                         cef_errorcode_t code, const cef_string_t*, const cef_string_t* url) {
    events().add("on_load_error " + std::to_string(code) + " " + path_of(to_utf8(*url)));
    release(b);
    release(f);
  };
}

TestDisplayHandler::TestDisplayHandler() {
  api.on_address_change = [](cef_display_handler_t*, cef_browser_t* b, cef_frame_t* f,
                             const cef_string_t* url) {
    events().add("on_address_change " + to_utf8(*url));
    release(b);
    release(f);
  };
  api.on_title_change = [](cef_display_handler_t*, cef_browser_t* b, const cef_string_t* title) {
    events().add("on_title_change " + to_utf8(*title));
    release(b);
  };
  api.on_loading_progress_change = [](cef_display_handler_t*, cef_browser_t* b, double p) {
    // The progress is scaled and truncated: 0.5 gives 50 and 1.0 gives 100.
    events().add("on_loading_progress_change " + std::to_string(static_cast<int>(p * 100)));
    release(b);
  };
}

ContentClient::ContentClient() {
  api.get_life_span_handler = [](cef_client_t* self) -> cef_life_span_handler_t* {
    return static_cast<ContentClient*>(from(self))->life_span.give();
  };
  api.get_load_handler = [](cef_client_t* self) -> cef_load_handler_t* {
    return static_cast<ContentClient*>(from(self))->load.give();
  };
  api.get_display_handler = [](cef_client_t* self) -> cef_display_handler_t* {
    return static_cast<ContentClient*>(from(self))->display.give();
  };
  api.get_request_handler = [](cef_client_t* self) -> cef_request_handler_t* {
    return static_cast<ContentClient*>(from(self))->request.give();
  };
}

bool ContentClient::all_released() const {
  // This covers the client's own count and the resource-request handler nested inside the request
  // handler.
  return refs == 0 && life_span.refs == 0 && load.refs == 0 && display.refs == 0 &&
         request.refs == 0 && request.resource.refs == 0;
}

cef_browser_t* ContentTest::open_browser(ContentClient& client, const std::string& url) {
  cef_window_info_t info{};
  info.size = sizeof info;
  info.bounds = {0, 0, 800, 600};
  EngineString target(url);
  cef_browser_t* browser = cef_browser_host_create_browser_sync(&info, client.give(), target.get(),
                                                                nullptr, nullptr, nullptr);
  // EXPECT does not stop the test, so a null browser is still returned to the caller.
  EXPECT_NE(browser, nullptr);
  return browser;
}

void ContentTest::close_browser(cef_browser_t* browser) {
  cef_browser_host_t* host = browser->get_host(browser);
  host->try_close_browser(host);
  release(host);
  // try_close_browser only starts the close. Pumping until the browser is no longer valid waits
  // for it to finish before the last reference is dropped.
  EXPECT_TRUE(cef_sim::pump_until([&] { return !browser->is_valid(browser); }));
  release(browser);
}

void ContentTest::register_site(TestFactory& factory) {
  cef_request_context_t* global = cef_request_context_get_global_context();
  // ASSERT returns from this void helper on null, before global is used.
  ASSERT_NE(global, nullptr);
  EngineString scheme("http"), domain("wendra.localhost");
  EXPECT_EQ(
      global->register_scheme_handler_factory(global, scheme.get(), domain.get(), factory.give()),
      1);
  release(global);
}

} // namespace cef_test
