#include "browser/content_backend.h"

#include <atomic>

namespace cef_engine {
namespace {

// Set while static objects of the content layer are made, before any engine call.
std::atomic<ContentBackend& (*)()> backend_source{nullptr};
RequestHooks installed_request_hooks;

} // namespace

void install_content_backend(ContentBackend& (*chosen)()) {
  backend_source.store(chosen);
}

ContentBackend& content_backend() {
  return backend_source.load()();
}

void install_request_hooks(const RequestHooks& hooks) {
  installed_request_hooks = hooks;
}

const RequestHooks& request_hooks() {
  return installed_request_hooks;
}

} // namespace cef_engine
