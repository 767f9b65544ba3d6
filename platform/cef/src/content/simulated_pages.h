// What the simulated backend keeps of each browser's page: the documents its frames loaded, the
// frames each document made, its agent's and renderer's state and test control's unload handler.
#pragma once

#include "core/mutex.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cef_engine {

// What the backend keeps of each document a frame loaded (read by test control).
struct SimulatedSubresource {
  std::string url;
  int status = 0;
  std::string mime_type;
  std::string body;
  int error = 0;
};
struct SimulatedScript {
  std::string code;
  std::string url;
  int line = 0;
  std::string thread;
};
struct SimulatedDocument {
  std::string url;
  bool main_frame = true;
  int status = 0;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string title;
  std::vector<SimulatedSubresource> subresources;
  std::vector<std::string> frames; // child frame URLs
  std::vector<SimulatedScript> scripts;
};

struct SimulatedPage {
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

  // Makes `doc` the current document of `frame`; its number.
  std::size_t add_document(std::uint64_t frame, SimulatedDocument doc);
  // None when the document is gone.
  SimulatedDocument* document(std::size_t number);
  SimulatedDocument* current_document(std::uint64_t frame);
  // The frames the document of `frame` made, and theirs, forgotten as its children; their ids.
  std::vector<std::uint64_t> take_descendants(std::uint64_t frame);
  // The frame has gone: it has no document and no children.
  void forget_frame(std::uint64_t frame);
};

// The pages, by browser id. Any thread: `mutex_` guards them, never held across a call out of
// the backend.
class SimulatedPages {
public:
  // Runs `use` on the browser's page (made when missing) under the lock: it must not call out.
  template <class Use> auto with_page(int browser, Use&& use) {
    MutexLock lock(mutex_);
    return use(pages_[browser]);
  }
  // The browser has gone: its frames have no documents; without kept records its page goes.
  void close_page(int browser);
  std::vector<SimulatedDocument> documents(int browser);
  void reset();

private:
  Mutex mutex_;
  std::map<int, SimulatedPage> pages_ GUARDED_BY(mutex_);
};

SimulatedPages& simulated_pages();

} // namespace cef_engine
