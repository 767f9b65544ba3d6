// The one setting that picks the content backend, read at cef_initialize.
#include "content/content_backend.h"
#include "content/simulated_backend.h"

#include <atomic>
#include <cstdlib>

namespace cef_engine {
namespace {

std::atomic<ContentBackend*> chosen{nullptr};

} // namespace

std::optional<std::string> choose_content_backend() {
  const char* setting = std::getenv("CEF_SIM_CONTENT_BACKEND");
  std::string name = setting != nullptr && *setting != '\0' ? setting : "simulated";
  if (name != "simulated") {
    return "CEF_SIM_CONTENT_BACKEND names no content backend: \"" + name + "\"";
  }
  chosen.store(&simulated_backend());
  return std::nullopt;
}

ContentBackend& content_backend() {
  ContentBackend* backend = chosen.load();
  return backend != nullptr ? *backend : simulated_backend();
}

} // namespace cef_engine
