/*
 * Fills every view-delegate slot with a default that only releases the engine references it was
 * handed and returns an empty or zero answer. A delegate built on it reports no size preferences
 * and ignores view events.
 */
#include "runtime/cef_impl/view_delegate_slots.h"

#include "runtime/cef_impl/handler_object.h"

namespace runtime {
namespace {

using ViewDelegate = cef_view_delegate_t;

// An empty size leaves the size to the engine.
cef_size_t empty_size(ViewDelegate* /*self*/, cef_view_t* view) noexcept {
  release_arguments(view);
  return cef_size_t{};
}

// Parent and child change events each pass two views, and both references are released.
void release_both_views(ViewDelegate* /*self*/, cef_view_t* view, int /*added*/,
                        cef_view_t* other) noexcept {
  release_arguments(view, other);
}

} // namespace

void fill_default_view_slots(ViewDelegate& view) {
  view.get_preferred_size = &empty_size;
  view.get_minimum_size = &empty_size;
  view.get_maximum_size = &empty_size;
  // Height for width answers zero once its view argument is released.
  view.get_height_for_width = &default_release_return_zero<int, ViewDelegate, cef_view_t, int>;
  view.on_parent_view_changed = &release_both_views;
  view.on_child_view_changed = &release_both_views;
  view.on_window_changed = &default_release_callback<ViewDelegate, cef_view_t, int>;
  view.on_layout_changed = &default_release_callback<ViewDelegate, cef_view_t, const cef_rect_t*>;
  view.on_focus = &default_release_callback<ViewDelegate, cef_view_t>;
  view.on_blur = &default_release_callback<ViewDelegate, cef_view_t>;
  view.on_theme_changed = &default_release_callback<ViewDelegate, cef_view_t>;
}

} // namespace runtime
