#include "content/simulated_backend.h"
#include "content/backend_choice.h"

#include "browser/data_url.h"
#include "content/subprocess.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/ledger.h"
#include "core/posting.h"

#include <lib/html.h>
#include <lib/url.h>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <mutex>

namespace cef_engine {
namespace {

constexpr long kLoopbackDeadlineMs = 10000;

// ---- own loading (I/O thread) ----

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* out) {
  std::string line(data, size * count);
  std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(" \t"));
      s.erase(s.find_last_not_of(" \t\r\n") + 1);
      return s;
    };
    static_cast<HeaderList*>(out)->emplace_back(trim(line.substr(0, colon)),
                                                trim(line.substr(colon + 1)));
  } else if (line.starts_with("HTTP/")) {
    static_cast<HeaderList*>(out)->clear(); // a new response (after 100 Continue)
  }
  return size * count;
}

// Real HTTP to a loopback host, with one total deadline for the whole exchange.
OwnAnswer load_loopback(const RequestData& request) {
  static std::once_flag init;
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
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kLoopbackDeadlineMs);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  CURLcode code = curl_easy_perform(curl);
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
    answer.mime_type = mime.substr(0, mime.find(';'));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

bool is_loopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// ---- pages (the documents each browser's frames loaded) ----

struct Page {
  bool inspector_enabled = false;
  bool renderer_live = false;  // a renderer sub-process was started for the page
  bool unload_pending = false; // test control's unload handler, run at the next close
  bool unload_keeps_page = false;
  std::string title;
  std::string url;
  // By number in load order; without kept records only the frames' current documents stay.
  std::map<std::size_t, SimulatedDocument> documents;
  std::size_t next_document = 0;
  std::map<std::uint64_t, std::size_t> current; // a frame's current document, by frame id
  // The child frames each frame's current document made, by frame id.
  std::map<std::uint64_t, std::vector<std::uint64_t>> children;

  void forget_documents_not_current() {
    std::erase_if(documents, [this](const auto& entry) {
      for (const auto& [frame, index] : current) {
        if (index == entry.first) {
          return false;
        }
      }
      return true;
    });
  }
};

void walk(const sigmo::html::Node& node, const std::function<void(const sigmo::html::Node&)>& fn) {
  if (node.kind() == sigmo::html::NodeKind::Element) {
    fn(node);
  }
  for (std::size_t i = 0; i < node.child_count(); ++i) {
    walk(node.child(i), fn);
  }
}

std::string text_of(const sigmo::html::Node& node) {
  std::string text;
  for (std::size_t i = 0; i < node.child_count(); ++i) {
    if (node.child(i).kind() == sigmo::html::NodeKind::Text) {
      text += node.child(i).data();
    }
  }
  text.erase(0, text.find_first_not_of(" \t\r\n\f"));
  text.erase(text.find_last_not_of(" \t\r\n\f") + 1);
  return text;
}

bool rel_has(const sigmo::html::Node& link, std::string_view word) {
  const std::string* rel = link.attribute("rel");
  if (rel == nullptr) {
    return false;
  }
  std::string lower;
  for (char c : *rel) {
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return (" " + lower + " ").find(" " + std::string(word) + " ") != std::string::npos;
}

struct DocumentParts {
  std::optional<std::string> title;
  std::vector<std::string> icons;
  std::vector<std::string> subresources;
  std::vector<std::string> frames;
};

DocumentParts read_document(const std::string& body, const std::string& url) {
  DocumentParts parts;
  auto base = sigmo::Url::parse(url);
  auto resolve = [&](const std::string* ref) -> std::optional<std::string> {
    if (ref == nullptr || !base) {
      return std::nullopt;
    }
    auto resolved = sigmo::Url::parse(*ref, &base.value());
    return resolved ? std::optional(resolved.value().href()) : std::nullopt;
  };
  sigmo::html::Document doc = sigmo::html::parse_document(body);
  if (const auto* title = sigmo::html::first_element_by_type(doc.node(), "title")) {
    parts.title = text_of(*title);
  }
  walk(doc.node(), [&](const sigmo::html::Node& e) {
    std::optional<std::string> target;
    if (e.is_html_element("script")) {
      if ((target = resolve(e.attribute("src")))) {
        parts.subresources.push_back(*target);
      }
    } else if (e.is_html_element("link")) {
      target = resolve(e.attribute("href"));
      if (target && rel_has(e, "stylesheet")) {
        parts.subresources.push_back(*target);
      } else if (target && rel_has(e, "icon")) {
        parts.icons.push_back(*target);
      }
    } else if (e.is_html_element("iframe")) {
      if ((target = resolve(e.attribute("src")))) {
        parts.frames.push_back(*target);
      }
    }
  });
  return parts;
}

class SimulatedBackend : public ContentBackend {
public:
  void start() override {}
  void stop() override {}

  void attach(const BrowserRef& b) override {
    std::lock_guard lock(mutex_);
    pages_[browser_id(b)];
  }

  void detach(const BrowserRef& b) override {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(browser_id(b));
    if (it != pages_.end()) {
      it->second.current.clear();
      it->second.inspector_enabled = false;
      if (!records_kept()) {
        pages_.erase(it);
      }
    }
  }

  void frame_detached(const FrameRef& f) override {
    BrowserRef b = frame_browser(f);
    if (!b) {
      return;
    }
    std::lock_guard lock(mutex_);
    Page& page = pages_[browser_id(b)];
    page.current.erase(frame_id(f));
    page.children.erase(frame_id(f));
  }

  // A pending handler runs once, from a posted task; without one the page may go at once.
  void run_unload_handlers(const BrowserRef& b, std::function<void(bool)> answered) override {
    bool pending = false;
    bool stays = false;
    {
      std::lock_guard lock(mutex_);
      Page& page = pages_[browser_id(b)];
      pending = std::exchange(page.unload_pending, false);
      stays = page.unload_keeps_page;
    }
    if (!pending) {
      answered(true);
      return;
    }
    post_ui([id = browser_id(b), stays, answered = std::move(answered)] {
      log_call("unload handler", std::to_string(id));
      answered(!stays);
    });
  }

  void set_unload_handler(const BrowserRef& b, bool pending, bool keeps_page) {
    std::lock_guard lock(mutex_);
    Page& page = pages_[browser_id(b)];
    page.unload_pending = pending;
    page.unload_keeps_page = keeps_page;
  }

  void navigate(const FrameRef& f, RequestData request) override {
    leave_document(f);
    std::uint64_t navigation = frame_navigation(f);
    if (request.url == "about:blank" || request.url == kDevToolsPage) {
      FetchResult blank;
      blank.url = request.url;
      blank.mime_type = "text/html";
      loaded(f, navigation, std::move(blank));
      return;
    }
    std::string url = request.url;
    content_core().fetch(f, std::move(request), {}, [this, f, navigation, url](FetchResult r) {
      if (frame_navigation(f) != navigation) {
        return;
      }
      if (r.stopped) {
        content_core().load_stopped(f);
        return;
      }
      if (r.error != 0) {
        content_core().load_failed(f, r.error, r.error_text, url);
        return;
      }
      loaded(f, navigation, std::move(r));
    });
  }

  void run_script(const FrameRef& f, const std::string& code, const std::string& url, int line,
                  const std::string& thread) override {
    BrowserRef b = frame_browser(f);
    if (!b) {
      return;
    }
    std::lock_guard lock(mutex_);
    Page& page = pages_[browser_id(b)];
    auto it = page.current.find(frame_id(f));
    if (it != page.current.end()) {
      auto doc = page.documents.find(it->second);
      if (doc != page.documents.end()) {
        doc->second.scripts.push_back({code, url, line, thread});
      }
    }
  }

  void dev_tools_method(const BrowserRef& b, int id, const std::string& method,
                        const std::string& params) override {
    (void)params;
    nlohmann::json message = {{"id", id}};
    auto overrides = content_settings().dev_tools_answers;
    if (auto it = overrides.find(method); it != overrides.end()) {
      nlohmann::json value = nlohmann::json::parse(it->second.json, nullptr, false);
      message[it->second.success ? "result" : "error"] =
          value.is_discarded() ? nlohmann::json::object() : value;
    } else {
      message.update(builtin_answer(b, method));
    }
    content_core().dev_tools_message(b, message.dump());
  }

  void load_own(const BrowserRef& b, const RequestData& request,
                std::function<void(OwnAnswer)> done) override {
    (void)b;
    auto url = sigmo::Url::parse(request.url);
    OwnAnswer answer;
    if (!url) {
      answer.error = ERR_FAILED;
    } else if (url.value().scheme() == "data") {
      answer = decode_data_url(request.url);
    } else if (auto site = virtual_site(url.value())) {
      cef_sim::VirtualRequest v{request.url, request.method, request.headers,
                                request_body(request)};
      cef_sim::VirtualAnswer a = (*site)(v);
      answer.hold = a.hold;
      answer.status = a.status;
      answer.mime_type = a.mime_type;
      answer.headers = a.headers;
      answer.body = a.body;
    } else if (url.value().scheme() == "http" && is_loopback(url.value().host())) {
      answer = load_loopback(request);
    } else if (url.value().scheme() == "http" || url.value().scheme() == "https") {
      answer.error = ERR_NAME_NOT_RESOLVED;
    } else {
      answer.error = ERR_UNKNOWN_URL_SCHEME;
    }
    done(std::move(answer));
  }

  void renderer_death(const BrowserRef& b, cef_termination_status_t status, int code,
                      CrashEventTiming timing) {
    RendererDeath death{status, code, false, timing == CrashEventTiming::Before};
    {
      std::lock_guard lock(mutex_);
      Page& page = pages_[browser_id(b)];
      page.renderer_live = false;
      // The agent's domains die with the renderer.
      death.crash_event =
          std::exchange(page.inspector_enabled, false) && timing != CrashEventTiming::None;
    }
    content_core().renderer_died(b, death);
  }

  // Nothing is shown: the core's record of the host and page is all there is.
  void host_geometry(const BrowserRef&, HostGeometry) override {}
  void focus(const BrowserRef&, bool) override {}
  void zoom(const BrowserRef&, double) override {}
  void print(const BrowserRef&) override {}

  void agent_detached(const BrowserRef& b) override {
    std::lock_guard lock(mutex_);
    pages_[browser_id(b)].inspector_enabled = false;
  }

  std::vector<SimulatedDocument> documents(int id) {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(id);
    std::vector<SimulatedDocument> out;
    if (it != pages_.end()) {
      for (const auto& [index, doc] : it->second.documents) {
        out.push_back(doc);
      }
    }
    return out;
  }

  void reset() {
    std::lock_guard lock(mutex_);
    pages_.clear();
  }

private:
  using SiteHandler = std::function<cef_sim::VirtualAnswer(const cef_sim::VirtualRequest&)>;

  static std::optional<SiteHandler> virtual_site(const sigmo::Url& url) {
    std::string origin = url.origin().serialize();
    for (const auto& [site, handler] : content_settings().virtual_sites) {
      if (site == origin) {
        return handler;
      }
    }
    return std::nullopt;
  }

  nlohmann::json builtin_answer(const BrowserRef& b, const std::string& method) {
    std::lock_guard lock(mutex_);
    Page& page = pages_[browser_id(b)];
    if (method == "Inspector.enable" || method == "Inspector.disable") {
      page.inspector_enabled = method == "Inspector.enable";
      return {{"result", nlohmann::json::object()}};
    }
    if (method == "Target.getTargetInfo") {
      char id[33];
      auto mix = static_cast<unsigned long long>(browser_id(b)) * 0x9E3779B97F4A7C15ULL;
      std::snprintf(id, sizeof id, "%016llX%016llX", mix, ~mix);
      return {{"result",
               {{"targetInfo",
                 {{"targetId", id},
                  {"type", "page"},
                  {"title", page.title},
                  {"url", page.url},
                  {"attached", true}}}}}};
    }
    return {{"error", {{"code", -32601}, {"message", "method not found"}}}};
  }

  // The frame's document gives way to a new one: the frames it made, and theirs, go with it
  // (UI thread).
  void leave_document(const FrameRef& f) {
    BrowserRef b = frame_browser(f);
    if (!b) {
      return;
    }
    std::vector<std::uint64_t> gone;
    {
      std::lock_guard lock(mutex_);
      Page& page = pages_[browser_id(b)];
      std::vector<std::uint64_t> parents{frame_id(f)};
      while (!parents.empty()) {
        auto it = page.children.find(parents.back());
        parents.pop_back();
        if (it != page.children.end()) {
          gone.insert(gone.end(), it->second.begin(), it->second.end());
          parents.insert(parents.end(), it->second.begin(), it->second.end());
          page.children.erase(it);
        }
      }
    }
    for (std::uint64_t id : gone) {
      if (FrameRef child = find_frame(b, id)) {
        content_core().frame_detached(child);
      }
    }
  }

  // `child` is a frame the current document of `parent` made.
  void adopt(const FrameRef& parent, const FrameRef& child) {
    BrowserRef b = frame_browser(parent);
    if (!b) {
      return;
    }
    std::lock_guard lock(mutex_);
    pages_[browser_id(b)].children[frame_id(parent)].push_back(frame_id(child));
  }

  // A document arrived for the navigation `navigation` of `f` (UI thread).
  void loaded(const FrameRef& f, std::uint64_t navigation, FetchResult r) {
    BrowserRef b = frame_browser(f);
    bool html = r.mime_type == "text/html";
    DocumentParts parts = html ? read_document(r.body, r.url) : DocumentParts{};
    std::size_t index = 0;
    bool start_renderer = false;
    {
      std::lock_guard lock(mutex_);
      Page& page = pages_[browser_id(b)];
      start_renderer = !std::exchange(page.renderer_live, true);
      SimulatedDocument doc;
      doc.url = r.url;
      doc.main_frame = is_main_frame(f);
      doc.status = r.status;
      doc.mime_type = r.mime_type;
      doc.headers = r.headers;
      doc.body = r.body;
      doc.title = parts.title.value_or("");
      doc.frames = parts.frames;
      index = page.next_document++;
      page.documents.emplace(index, std::move(doc));
      page.current[frame_id(f)] = index;
      if (!records_kept()) {
        page.forget_documents_not_current();
      }
      if (is_main_frame(f)) {
        page.url = r.url;
        page.title = parts.title.value_or(r.url);
      }
    }
    if (start_renderer) {
      launch_renderer(b);
    }
    ContentCore& core = content_core();
    core.committed(f, r.url, r.status, r.headers);
    if (html && is_main_frame(f) && r.url != "about:blank" && r.url != kDevToolsPage) {
      core.title_changed(f, parts.title && !parts.title->empty() ? *parts.title : r.url);
    }
    if (!parts.icons.empty()) {
      core.favicons_changed(f, parts.icons);
    }
    fetch_subresources(f, navigation, index, std::move(parts), 0, r.status);
  }

  // Sub-resources one after another in document order, then child frames and the load's end.
  void fetch_subresources(const FrameRef& f, std::uint64_t navigation, std::size_t doc,
                          DocumentParts parts, std::size_t next, int status) {
    if (next >= parts.subresources.size()) {
      for (const std::string& frame_url : parts.frames) {
        content_core().frame_attached(f, [this, f, frame_url](const FrameRef& child) {
          adopt(f, child);
          simulate_page_navigation(child, frame_url, TT_EXPLICIT, false);
        });
      }
      content_core().load_finished(f, status);
      return;
    }
    RequestData request;
    request.url = parts.subresources[next];
    content_core().fetch(
        f, std::move(request), {}, [=, this, parts = std::move(parts)](FetchResult r) mutable {
          if (frame_navigation(f) != navigation) {
            return;
          }
          {
            std::lock_guard lock(mutex_);
            if (BrowserRef b = frame_browser(f)) {
              auto& documents = pages_[browser_id(b)].documents;
              auto record = documents.find(doc);
              if (record != documents.end()) {
                record->second.subresources.push_back(
                    {parts.subresources[next], r.status, r.mime_type, r.body, r.error});
              }
            }
          }
          fetch_subresources(f, navigation, doc, std::move(parts), next + 1, status);
        });
  }

  std::mutex mutex_; // guards pages_; never held across a call out of the backend
  std::map<int, Page> pages_;
};

SimulatedBackend& simulated() {
  static SimulatedBackend* instance = new SimulatedBackend;
  return *instance;
}

} // namespace

ContentBackend& simulated_backend() {
  return simulated();
}

void simulate_page_navigation(const FrameRef& frame, const std::string& url,
                              cef_transition_type_t transition, bool user_gesture) {
  content_core().navigation_started(frame, url, transition, user_gesture,
                                    [frame](std::optional<RequestData> request) {
                                      if (request) {
                                        simulated().navigate(frame, std::move(*request));
                                      }
                                    });
}

void simulate_same_document_navigation(const FrameRef& frame, const std::string& url,
                                       bool replace) {
  content_core().navigated_within_document(frame, url, replace);
}

void simulate_unload_handler(const BrowserRef& browser, bool pending, bool keeps_page) {
  simulated().set_unload_handler(browser, pending, keeps_page);
}

void simulate_user_close(const BrowserRef& browser) {
  content_core().user_closed_window(browser);
}
void simulate_user_move(const BrowserRef& browser, int x, int y) {
  content_core().user_moved_window(browser, x, y);
}
void simulate_user_resize(const BrowserRef& browser, int width, int height) {
  content_core().user_resized_window(browser, width, height);
}

void simulate_renderer_death(const BrowserRef& browser, cef_termination_status_t status, int code,
                             CrashEventTiming timing) {
  simulated().renderer_death(browser, status, code, timing);
}

std::vector<SimulatedDocument> simulated_documents(int browser_id) {
  return simulated().documents(browser_id);
}

void reset_simulated_backend() {
  simulated().reset();
}

} // namespace cef_engine
