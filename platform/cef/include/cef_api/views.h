/* The engine's C API, part 4 of 8: views, panels, windows, browser views, displays and images,
 * and the delegates the runtime gives them. */
#ifndef CEF_API_VIEWS_H
#define CEF_API_VIEWS_H

#include "cef_api/base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Filled in by the window delegate's get_linux_window_properties slot. */
struct cef_linux_window_properties_t {
  cef_string_t app_id;
};

/* Engine objects. A derived structure starts with its base, so a pointer to it is also a
 * pointer to each of its bases. */

struct cef_view_t {
  /* Every view kind below starts with this struct, so the eleven view slots always sit at the same
     offsets. */
  cef_base_ref_counted_t base;
  cef_window_t* (*get_window)(cef_view_t* self);
  cef_size_t (*get_size)(cef_view_t* self);
  void (*set_size)(cef_view_t* self, const cef_size_t* size);
  void (*set_position)(cef_view_t* self, const cef_point_t* position);
  cef_rect_t (*get_bounds)(cef_view_t* self);
  void (*set_bounds)(cef_view_t* self, const cef_rect_t* bounds);
  int (*is_visible)(cef_view_t* self);
  void (*set_visible)(cef_view_t* self, int visible);
  void (*request_focus)(cef_view_t* self);
  void (*set_background_color)(cef_view_t* self, cef_color_t color);
  void (*set_focusable)(cef_view_t* self, int focusable);
};

/* Starting with cef_view_t lets a cef_panel_t pointer be cast to cef_view_t; add_child_view
   follows the eleven view slots. */
struct cef_panel_t {
  cef_view_t base;
  void (*add_child_view)(cef_panel_t* self, cef_view_t* view);
};

/* Starting with cef_panel_t makes a window both a panel and a view, so a cast to either base reads
   the right slots. */
struct cef_window_t {
  cef_panel_t base;
  void (*show)(cef_window_t* self);
  void (*hide)(cef_window_t* self);
  void (*close)(cef_window_t* self);
  void (*activate)(cef_window_t* self);
  /* size gives the window's new size; the window is then placed at the center of its display. */
  void (*center_window)(cef_window_t* self, const cef_size_t* size);
  void (*maximize)(cef_window_t* self);
  void (*minimize)(cef_window_t* self);
  void (*restore)(cef_window_t* self);
  void (*set_fullscreen)(cef_window_t* self, int fullscreen);
  int (*is_fullscreen)(cef_window_t* self);
  int (*is_minimized)(cef_window_t* self);
  int (*is_maximized)(cef_window_t* self);
  int (*is_active)(cef_window_t* self);
  void (*set_always_on_top)(cef_window_t* self, int on_top);
  int (*is_always_on_top)(cef_window_t* self);
  void (*set_title)(cef_window_t* self, const cef_string_t* title);
  /* The returned title is owned by the caller, who must free it. */
  cef_string_userfree_t (*get_title)(cef_window_t* self);
  void (*set_window_app_icon)(cef_window_t* self, cef_image_t* image);
  cef_display_t* (*get_display)(cef_window_t* self);
  cef_window_handle_t (*get_window_handle)(cef_window_t* self);
};

/* Starts with cef_view_t and not cef_panel_t, so a browser view can be cast to a view but not to a
   panel. */
struct cef_browser_view_t {
  cef_view_t base;
  cef_browser_t* (*get_browser)(cef_browser_view_t* self);
};

struct cef_display_t {
  cef_base_ref_counted_t base;
  /* The returned factor gives how many device pixels make up one logical pixel on this display. */
  float (*get_device_scale_factor)(cef_display_t* self);
  cef_rect_t (*get_bounds)(cef_display_t* self);
  cef_rect_t (*get_work_area)(cef_display_t* self);
};

struct cef_image_t {
  cef_base_ref_counted_t base;
  /* scale_factor sets which display density this bitmap is for, so one image can hold several.
     pixel_data_size must cover every pixel: with a four-byte color type, a 32 x 32 bitmap needs
     4096 bytes. */
  int (*add_bitmap)(cef_image_t* self, float scale_factor, int pixel_width, int pixel_height,
                    cef_color_type_t color_type, cef_alpha_type_t alpha_type,
                    const void* pixel_data, size_t pixel_data_size);
};

/* Runtime objects. */

struct cef_view_delegate_t {
  /* The runtime fills these eleven slots, and the engine calls them to ask about layout and to
     report changes. */
  cef_base_ref_counted_t base;
  cef_size_t (*get_preferred_size)(cef_view_delegate_t* self, cef_view_t* view);
  cef_size_t (*get_minimum_size)(cef_view_delegate_t* self, cef_view_t* view);
  cef_size_t (*get_maximum_size)(cef_view_delegate_t* self, cef_view_t* view);
  /* Lets a view give a height for a given width, so the layout can ask for a height when the width
     is fixed. */
  int (*get_height_for_width)(cef_view_delegate_t* self, cef_view_t* view, int width);
  /* added is nonzero when the view gained a parent and zero when it lost one;
     on_child_view_changed uses the same flag for children. */
  void (*on_parent_view_changed)(cef_view_delegate_t* self, cef_view_t* view, int added,
                                 cef_view_t* parent);
  void (*on_child_view_changed)(cef_view_delegate_t* self, cef_view_t* view, int added,
                                cef_view_t* child);
  void (*on_window_changed)(cef_view_delegate_t* self, cef_view_t* view, int added);
  void (*on_layout_changed)(cef_view_delegate_t* self, cef_view_t* view,
                            const cef_rect_t* new_bounds);
  void (*on_focus)(cef_view_delegate_t* self, cef_view_t* view);
  void (*on_blur)(cef_view_delegate_t* self, cef_view_t* view);
  void (*on_theme_changed)(cef_view_delegate_t* self, cef_view_t* view);
};

/* Begins with the whole view delegate, so the engine reads its eleven slots first and then these
   ten; 128 + 10 × 8 gives the 208 asserted below. */
struct cef_browser_view_delegate_t {
  cef_view_delegate_t base;
  void (*on_browser_created)(cef_browser_view_delegate_t* self, cef_browser_view_t* browser_view,
                             cef_browser_t* browser);
  void (*on_browser_destroyed)(cef_browser_view_delegate_t* self, cef_browser_view_t* browser_view,
                               cef_browser_t* browser);
  /* Returns the delegate to use for a new popup's browser view; is_devtools is nonzero when the
     popup is a DevTools window. */
  cef_browser_view_delegate_t* (*get_delegate_for_popup_browser_view)(
      cef_browser_view_delegate_t* self, cef_browser_view_t* browser_view,
      const cef_browser_settings_t* settings, cef_client_t* client, int is_devtools);
  int (*on_popup_browser_view_created)(cef_browser_view_delegate_t* self,
                                       cef_browser_view_t* browser_view,
                                       cef_browser_view_t* popup_browser_view, int is_devtools);
  int (*get_chrome_toolbar_type)(cef_browser_view_delegate_t* self,
                                 cef_browser_view_t* browser_view);
  int (*use_frameless_window_for_picture_in_picture)(cef_browser_view_delegate_t* self,
                                                     cef_browser_view_t* browser_view);
  int (*on_gesture_command)(cef_browser_view_delegate_t* self, cef_browser_view_t* browser_view,
                            int gesture_command);
  /* Takes no browser view, so the style it gives cannot depend on a particular view. */
  cef_runtime_style_t (*get_browser_runtime_style)(cef_browser_view_delegate_t* self);
  int (*allow_move_for_picture_in_picture)(cef_browser_view_delegate_t* self,
                                           cef_browser_view_t* browser_view);
  cef_state_t (*accepts_first_mouse)(cef_browser_view_delegate_t* self,
                                     cef_browser_view_t* browser_view);
};

/* Adds nothing to the view delegate. */
struct cef_panel_delegate_t {
  /* Adds no slots, so a panel delegate has the same layout as a view delegate. */
  cef_view_delegate_t base;
};

/* Extends the panel delegate with 23 slots: 11 + 23 = 34 slots gives the 312 bytes asserted below. */
struct cef_window_delegate_t {
  cef_panel_delegate_t base;
  void (*on_window_created)(cef_window_delegate_t* self, cef_window_t* window);
  void (*on_window_closing)(cef_window_delegate_t* self, cef_window_t* window);
  void (*on_window_destroyed)(cef_window_delegate_t* self, cef_window_t* window);
  void (*on_window_activation_changed)(cef_window_delegate_t* self, cef_window_t* window,
                                       int active);
  void (*on_window_bounds_changed)(cef_window_delegate_t* self, cef_window_t* window,
                                   const cef_rect_t* new_bounds);
  void (*on_window_fullscreen_transition)(cef_window_delegate_t* self, cef_window_t* window,
                                          int is_completed);
  /* is_menu and can_activate_menu are out flags that the delegate writes to describe how the
     window relates to the parent it returns. */
  cef_window_t* (*get_parent_window)(cef_window_delegate_t* self, cef_window_t* window,
                                     int* is_menu, int* can_activate_menu);
  int (*is_window_modal_dialog)(cef_window_delegate_t* self, cef_window_t* window);
  cef_rect_t (*get_initial_bounds)(cef_window_delegate_t* self, cef_window_t* window);
  cef_show_state_t (*get_initial_show_state)(cef_window_delegate_t* self, cef_window_t* window);
  int (*is_frameless)(cef_window_delegate_t* self, cef_window_t* window);
  int (*with_standard_window_buttons)(cef_window_delegate_t* self, cef_window_t* window);
  /* titlebar_height is written only when the height is given, and the int result says whether it
     was. */
  int (*get_titlebar_height)(cef_window_delegate_t* self, cef_window_t* window,
                             float* titlebar_height);
  cef_state_t (*accepts_first_mouse)(cef_window_delegate_t* self, cef_window_t* window);
  int (*can_resize)(cef_window_delegate_t* self, cef_window_t* window);
  int (*can_maximize)(cef_window_delegate_t* self, cef_window_t* window);
  int (*can_minimize)(cef_window_delegate_t* self, cef_window_t* window);
  int (*can_close)(cef_window_delegate_t* self, cef_window_t* window);
  int (*on_accelerator)(cef_window_delegate_t* self, cef_window_t* window, int command_id);
  int (*on_key_event)(cef_window_delegate_t* self, cef_window_t* window,
                      const cef_key_event_t* event);
  void (*on_theme_colors_changed)(cef_window_delegate_t* self, cef_window_t* window,
                                  int chrome_theme);
  cef_runtime_style_t (*get_window_runtime_style)(cef_window_delegate_t* self);
  /* properties is filled by the delegate, and the int result says whether it wrote anything. */
  int (*get_linux_window_properties)(cef_window_delegate_t* self, cef_window_t* window,
                                     cef_linux_window_properties_t* properties);
};

/* 128 is the 40-byte base plus eleven slots. */
CEF_STATIC_ASSERT(sizeof(cef_view_delegate_t) == CEF_RUNTIME_STRUCT_SIZE(11),
                  "cef_view_delegate_t is 128 bytes");
/* 208 is the 128-byte view delegate plus ten slots. */
CEF_STATIC_ASSERT(sizeof(cef_browser_view_delegate_t) == 208,
                  "cef_browser_view_delegate_t is 208 bytes");
/* Has the same size as the view delegate, because the panel delegate adds nothing. */
CEF_STATIC_ASSERT(sizeof(cef_panel_delegate_t) == CEF_RUNTIME_STRUCT_SIZE(11),
                  "cef_panel_delegate_t is the view delegate");
/* 312 is 40 + 34 × 8, counting the view delegate's eleven slots and the window delegate's 23. */
CEF_STATIC_ASSERT(sizeof(cef_window_delegate_t) == CEF_RUNTIME_STRUCT_SIZE(34),
                  "cef_window_delegate_t is 312 bytes");

/* Global functions; UI thread where marked. */

/* UI. */
CEF_EXPORT cef_window_t* cef_window_create_top_level(cef_window_delegate_t* delegate);
/* UI. */
CEF_EXPORT cef_browser_view_t* cef_browser_view_create(cef_client_t* client,
                                                       const cef_string_t* url,
                                                       const cef_browser_settings_t* settings,
                                                       cef_dictionary_value_t* extra_info,
                                                       cef_request_context_t* request_context,
                                                       cef_browser_view_delegate_t* delegate);
CEF_EXPORT cef_display_t* cef_display_get_primary(void);
CEF_EXPORT size_t cef_display_get_count(void);
/* Call cef_display_get_count first to size the array. displays_count gives the array's capacity on
   entry and the number of displays written on return. */
CEF_EXPORT void cef_display_get_alls(size_t* displays_count, cef_display_t** displays);
/* input_pixel_coords is a 0 or nonzero flag for whether bounds are in device pixels or in logical
   units. */
CEF_EXPORT cef_display_t* cef_display_get_matching_bounds(const cef_rect_t* bounds,
                                                          int input_pixel_coords);
/* Returns an empty image; fill it with add_bitmap before passing it to set_window_app_icon. */
CEF_EXPORT cef_image_t* cef_image_create(void);

#ifdef __cplusplus
}
#endif

#endif /* CEF_API_VIEWS_H */
