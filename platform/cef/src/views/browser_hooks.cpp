#include "views/browser_hooks.h"

namespace cef_engine {
namespace {

// Set while static objects of the browser layer are made, before any engine call.
BrowserHooks installed;

} // namespace

void install_browser_hooks(const BrowserHooks& hooks) {
  installed = hooks;
}

const BrowserHooks& browser_hooks() {
  return installed;
}

} // namespace cef_engine
