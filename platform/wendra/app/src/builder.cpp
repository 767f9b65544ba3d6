/*
 * Builds the application's builder. Its defaults are a page-command handler that claims no command
 * and a setup hook that does nothing and succeeds. The two setters replace them and return the
 * builder for chaining.
 */
#include "wendra/app.h"

#include <utility>

namespace wendra {

Builder Builder::with_default_settings() {
  Builder builder;
  builder.handler_ = [](InvokeCall&) { return false; };
  builder.hook_ = [](App&) -> sigmo::Result<Unit, std::string> { return Unit{}; };
  return builder;
}

Builder& Builder::page_command_handler(PageCommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup_hook(SetupHook hook) {
  hook_ = std::move(hook);
  return *this;
}

} // namespace wendra
