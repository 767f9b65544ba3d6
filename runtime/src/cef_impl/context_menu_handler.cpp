/*
 * Builds the context-menu handler. Before a menu opens, it removes the menu's last item unless
 * developer tools are allowed. Every other callback only releases its engine arguments and returns
 * 0, leaving menus, commands and quick menus to the engine. The flag is fixed per handler by
 * make_context_menu_handler.
 */
#include "runtime/cef_impl/context_menu_handler.h"

#include "runtime/cef_impl/engine_ref.h"
#include "runtime/cef_impl/handler_object.h"

namespace runtime {
namespace {

struct ContextMenuPayload {
  bool developer_tools_allowed = false;
};

using ContextMenuHandler = HandlerBlock<cef_context_menu_handler_t, ContextMenuPayload>;

void on_before_context_menu(cef_context_menu_handler_t* self, cef_browser_t* browser,
                            cef_frame_t* frame, cef_context_menu_params_t* params,
                            cef_menu_model_t* model) noexcept {
  // A null model skips editing, but the other arguments are still released below.
  if (model != nullptr && !ContextMenuHandler::of(self)->payload.developer_tools_allowed) {
    const size_t count = call_method(model, &cef_menu_model_t::get_count);
    // Example: 5 items gives remove_at(4). An empty menu is left alone, so count - 1 never wraps
    // around.
    if (count >= 1) {
      (void)call_method(model, &cef_menu_model_t::remove_at, count - 1);
    }
  }
  // Released only after the model has been edited, so it stays valid while in use.
  release_arguments(model, params, frame, browser);
}

int run_context_menu(cef_context_menu_handler_t* /*self*/, cef_browser_t* browser,
                     cef_frame_t* frame, cef_context_menu_params_t* params, cef_menu_model_t* model,
                     cef_run_context_menu_callback_t* callback) noexcept {
  release_arguments(callback, model, params, frame, browser);
  // 0 lets the engine show the menu itself.
  return 0;
}

int on_context_menu_command(cef_context_menu_handler_t* /*self*/, cef_browser_t* browser,
                            cef_frame_t* frame, cef_context_menu_params_t* params,
                            int /*command_id*/, uint32_t /*event_flags*/) noexcept {
  release_arguments(params, frame, browser);
  // 0 means the command is not handled here, so the engine's own action runs.
  return 0;
}

void release_browser_and_frame(cef_context_menu_handler_t* /*self*/, cef_browser_t* browser,
                               cef_frame_t* frame) noexcept {
  release_arguments(frame, browser);
}

int run_quick_menu(cef_context_menu_handler_t* /*self*/, cef_browser_t* browser, cef_frame_t* frame,
                   const cef_point_t* /*location*/, const cef_size_t* /*size*/,
                   int /*edit_state_flags*/, cef_run_quick_menu_callback_t* callback) noexcept {
  release_arguments(callback, frame, browser);
  // 0 leaves the quick menu to the engine as well.
  return 0;
}

int on_quick_menu_command(cef_context_menu_handler_t* /*self*/, cef_browser_t* browser,
                          cef_frame_t* frame, int /*command_id*/,
                          uint32_t /*event_flags*/) noexcept {
  release_arguments(frame, browser);
  return 0;
}

} // namespace

cef_context_menu_handler_t* make_context_menu_handler(bool developer_tools_allowed) {
  cef_context_menu_handler_t slots{};
  slots.on_before_context_menu = &on_before_context_menu;
  slots.run_context_menu = &run_context_menu;
  slots.on_context_menu_command = &on_context_menu_command;
  slots.on_context_menu_dismissed = &release_browser_and_frame;
  // Normal and quick-menu dismissal share one function that only releases browser and frame.
  slots.run_quick_menu = &run_quick_menu;
  slots.on_quick_menu_command = &on_quick_menu_command;
  slots.on_quick_menu_dismissed = &release_browser_and_frame;
  // The flag is copied into the payload, so later changes to the caller's value have no effect.
  return make_handler(slots, ContextMenuPayload{developer_tools_allowed});
}

} // namespace runtime
