/*
 * Keeps the documents each frame loaded. Documents are numbered in load order, and `current`
 * points each frame at its latest document. When records are not kept, each new document removes
 * every document that is no longer current for any frame. Page records live in SimulatedPages
 * under its mutex.
 */
#include "content/simulated_pages.h"

#include "core/control_state.h"

namespace cef_engine {

std::size_t SimulatedPage::add_document(std::uint64_t frame, SimulatedDocument doc) {
  // Numbers are never reused, so a stale number finds nothing rather than another document.
  std::size_t number = next_document++;
  documents.emplace(number, std::move(doc));
  current[frame] = number;
  if (!records_kept()) {
    // Runs after `current` is updated, so the new document stays. The frame's previous document
    // goes, unless another frame still points to it.
    std::erase_if(documents, [this](const auto& entry) {
      for (const auto& [frame_id, index] : current) {
        if (index == entry.first) {
          return false;
        }
      }
      return true;
    });
  }
  return number;
}

SimulatedDocument* SimulatedPage::document(std::size_t number) {
  auto it = documents.find(number);
  return it == documents.end() ? nullptr : &it->second;
}

SimulatedDocument* SimulatedPage::current_document(std::uint64_t frame) {
  auto it = current.find(frame);
  return it == current.end() ? nullptr : document(it->second);
}

std::vector<std::uint64_t> SimulatedPage::take_descendants(std::uint64_t frame) {
  std::vector<std::uint64_t> gone;
  std::vector<std::uint64_t> parents{frame};
  // Walks the tree with an explicit stack and erases each entry as it is taken. Example: if 1 has
  // children [2,3] and 3 has [4], the result is [2,3,4].
  while (!parents.empty()) {
    auto it = children.find(parents.back());
    parents.pop_back();
    if (it != children.end()) {
      gone.insert(gone.end(), it->second.begin(), it->second.end());
      parents.insert(parents.end(), it->second.begin(), it->second.end());
      children.erase(it);
    }
  }
  return gone;
}

void SimulatedPage::forget_frame(std::uint64_t frame) {
  current.erase(frame);
  children.erase(frame);
}

void SimulatedPages::close_page(int browser) {
  MutexLock lock(mutex_);
  auto it = pages_.find(browser);
  if (it == pages_.end()) {
    return;
  }
  // Frames lose their current documents even when records are kept; the documents themselves stay
  // readable.
  it->second.current.clear();
  it->second.inspector_enabled = false;
  if (!records_kept()) {
    pages_.erase(it);
  }
}

std::vector<SimulatedDocument> SimulatedPages::documents(int browser) {
  MutexLock lock(mutex_);
  std::vector<SimulatedDocument> out;
  auto it = pages_.find(browser);
  if (it != pages_.end()) {
    for (const auto& [number, doc] : it->second.documents) {
      out.push_back(doc);
    }
  }
  return out;
}

void SimulatedPages::reset() {
  MutexLock lock(mutex_);
  pages_.clear();
}

SimulatedPages& simulated_pages() {
  static auto* instance = new SimulatedPages;
  return *instance;
}

} // namespace cef_engine
