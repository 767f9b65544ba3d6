// Displays and images. The display list is shared by every thread behind one mutex, never held
// across a call out of the engine; each display's engine object is made when first handed out
// and kept (one internal reference) until cef_shutdown.
#include "views/display.h"

#include "core/barrier.h"
#include "core/control_state.h"
#include "core/engine.h"
#include "core/engine_object.h"
#include "core/geometry.h"
#include "core/mutex.h"
#include "core/process_steps.h"

#include <win32_sim/control.h>

#include <cstring>

namespace cef_engine {
namespace {

// The specs start as one default display. The objects are indexed like the specs, may be shorter,
// and hold one internal reference for each entry that is not null.
struct DisplayTable {
  Mutex mutex;
  std::vector<DisplaySpec> specs GUARDED_BY(mutex){DisplaySpec{}};
  std::vector<cef_display_t*> objects GUARDED_BY(mutex); // by position; null until handed out
};

DisplayTable& table() {
  // Never freed, so the table outlives static destruction.
  static auto* instance = new DisplayTable;
  return *instance;
}

// Only the position is kept, so every getter reads the display's current values rather than values
// copied when the object was made.
struct DisplayData : Payload {
  std::size_t index;
  explicit DisplayData(std::size_t i) : index(i) {}
};

// The values at the display's position now; a display that left the list answers zeros.
DisplaySpec spec_of(const DisplayData& data) {
  MutexLock lock(table().mutex);
  return data.index < table().specs.size() ? table().specs[data.index]
                                           : DisplaySpec{{}, {}, 0.0f, false};
}

float display_get_device_scale_factor(cef_display_t* self) {
  auto* data = enter<DisplayData>(self, "get_device_scale_factor", ThreadRule::Ui);
  return data ? spec_of(*data).scale : 0.0f;
}

cef_rect_t display_get_bounds(cef_display_t* self) {
  auto* data = enter<DisplayData>(self, "get_bounds", ThreadRule::Ui);
  return data ? spec_of(*data).bounds : cef_rect_t{};
}

cef_rect_t display_get_work_area(cef_display_t* self) {
  auto* data = enter<DisplayData>(self, "get_work_area", ThreadRule::Ui);
  return data ? spec_of(*data).work_area : cef_rect_t{};
}

constexpr cef_display_t kDisplayTable = {
    {}, &display_get_device_scale_factor, &display_get_bounds, &display_get_work_area};

// Candidates are each display's bounds in DIPs, or in pixels when pixels is true. The display with
// the largest overlap wins, and the strict > keeps the first on ties: a rect that overlaps display
// 0 by 100 and display 1 by 300 picks 1. With no overlap the nearest centre wins. An empty list
// gives nullopt.
std::optional<std::size_t> best_match(const std::vector<DisplaySpec>& specs, const cef_rect_t& rect,
                                      bool pixels) {
  std::vector<cef_rect_t> areas;
  for (const auto& spec : specs) {
    RECT p = pixel_rect(spec.bounds, usable_scale(spec.scale));
    auto extent = [](LONG from, LONG to) {
      // The width is computed in 64 bits and capped at INT_MAX, so a very wide pixel rect cannot
      // overflow int.
      return static_cast<int>(std::min<std::int64_t>(INT_MAX, std::int64_t{to} - from));
    };
    areas.push_back(
        pixels ? cef_rect_t{p.left, p.top, extent(p.left, p.right), extent(p.top, p.bottom)}
               : spec.bounds);
  }
  std::optional<std::size_t> best;
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    std::int64_t area = intersection_area(areas[i], rect);
    if (area > best_area) {
      best_area = area;
      best = i;
    }
  }
  if (best) {
    return best;
  }
  // This is reached only when no display overlaps the rect, so best is still empty here.
  CentreDistance best_distance = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    CentreDistance distance = centre_distance(areas[i], rect);
    // !best takes the first display unconditionally, so best_distance's starting value is never
    // compared.
    if (!best || distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

// ---- images ----

// Image methods belong to the UI thread, but a wrong-thread call is only refused once the
// engine runs: one mutex guards every image's representations all the same.
constinit Mutex image_mutex;

struct ImageData : Payload {
  std::vector<ImageRepresentation> representations GUARDED_BY(image_mutex);
};

// Returns 1 only when a new representation is stored. It needs a positive scale and size, non-null
// data of exactly width*height*4 bytes (2x3 needs 24), RGBA_8888, and opaque or premultiplied
// alpha. Only the dimensions and alpha type are kept, not the pixels.
int image_add_bitmap(cef_image_t* self, float scale, int width, int height,
                     cef_color_type_t color_type, cef_alpha_type_t alpha_type, const void* data,
                     size_t size) {
  // A C caller may pass any int; read the bits, since loading a value outside an enumeration's
  // range is undefined in C++.
  int color = 0;
  int alpha = 0;
  std::memcpy(&color, &color_type, sizeof color);
  std::memcpy(&alpha, &alpha_type, sizeof alpha);
  auto* image = enter<ImageData>(self, "add_bitmap", ThreadRule::Ui,
                                 std::to_string(scale) + ", " + std::to_string(width) + "x" +
                                     std::to_string(height) + ", color " + std::to_string(color) +
                                     ", alpha " + std::to_string(alpha) + ", " +
                                     std::to_string(size) + " bytes");
  // When consume reports the AddBitmap injection, the call fails with 0 before any validation.
  if (image == nullptr || consume(Injection::AddBitmap)) {
    return 0;
  }
  bool valid = scale > 0.0f && width > 0 && height > 0 && data != nullptr &&
               size == static_cast<size_t>(width) * static_cast<size_t>(height) * 4 &&
               color == CEF_COLOR_TYPE_RGBA_8888 &&
               (alpha == CEF_ALPHA_TYPE_OPAQUE || alpha == CEF_ALPHA_TYPE_PREMULTIPLIED);
  if (!valid) {
    return 0;
  }
  // The duplicate check and the push share one lock, so two calls with the same scale cannot both
  // succeed.
  MutexLock lock(image_mutex);
  for (const auto& rep : image->representations) {
    if (rep.scale == scale) {
      return 0;
    }
  }
  image->representations.push_back({scale, width, height, alpha_type});
  return 1;
}

constexpr cef_image_t kImageTable = {{}, &image_add_bitmap};

// A display function's entry: logged, then refused off the UI thread once the engine runs, as
// every other Views call is.
bool enter_display_function(const char* fn, std::string_view arguments = {}) {
  log_call(fn, arguments);
  if (!on_ui_thread_or_before_initialize()) {
    record(Finding::WrongThread, fn, "", "Views function called on another thread");
    return false;
  }
  return true;
}

} // namespace

// Returns a copy, so callers can iterate without holding the mutex.
std::vector<DisplaySpec> display_specs() {
  MutexLock lock(table().mutex);
  return table().specs;
}

std::optional<std::size_t> display_for_bounds(const cef_rect_t& dip_bounds) {
  return best_match(display_specs(), dip_bounds, false);
}

// The first display marked primary wins. If none is marked, position 0 is used, and an empty list
// gives nullopt.
std::optional<std::size_t> primary_display() {
  std::vector<DisplaySpec> specs = display_specs();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].primary) {
      return i;
    }
  }
  return specs.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

// Falls back to 1.0 for no index or a position past the end of the list.
double display_scale(std::optional<std::size_t> index) {
  std::vector<DisplaySpec> specs = display_specs();
  return index && *index < specs.size() ? usable_scale(specs[*index].scale) : 1.0;
}

// Returns null for a position past the list. Otherwise the object is created the first time it is
// needed, and the table keeps its internal reference while add_external gives the caller a
// reference of its own.
cef_display_t* display_object(std::size_t index) {
  cef_display_t* made = nullptr;
  {
    MutexLock lock(table().mutex);
    if (index >= table().specs.size()) {
      return nullptr;
    }
    if (table().objects.size() <= index) {
      // objects can be shorter than specs because entries are only added on demand.
      table().objects.resize(index + 1, nullptr);
    }
    made = table().objects[index];
  }
  if (made == nullptr) {
    // Made outside the lock: registering an object takes the ledger's own locks.
    made = make_object("cef_display_t", kDisplayTable, DisplayData(index), Owner::Engine);
    MutexLock lock(table().mutex);
    if (table().objects.size() <= index) {
      table().objects.resize(index + 1, nullptr);
    }
    if (table().objects[index] == nullptr) {
      table().objects[index] = made;
    } else {
      std::swap(made, table().objects[index]); // another thread was first: keep its object
      drop_internal(made);
      made = table().objects[index];
    }
  }
  add_external(made);
  return made;
}

// Displays past the new length lose their objects, and those references are dropped outside the
// lock. Objects at surviving positions stay and report the new values. The result is then
// published to the simulated monitors.
void set_display_specs(std::vector<DisplaySpec> specs) {
  std::vector<cef_display_t*> dropped;
  {
    MutexLock lock(table().mutex);
    table().specs = std::move(specs);
    while (table().objects.size() > table().specs.size()) {
      if (table().objects.back() != nullptr) {
        dropped.push_back(table().objects.back());
      }
      table().objects.pop_back();
    }
  }
  for (cef_display_t* display : dropped) {
    drop_internal(display);
  }
  publish_displays();
}

void publish_displays() {
  std::vector<win32_sim::MonitorSpec> monitors;
  for (const auto& spec : display_specs()) {
    double scale = usable_scale(spec.scale);
    // The DPI is 96 times the scale, rounded: a scale of 1.5 gives 144.
    monitors.push_back({pixel_rect(spec.bounds, scale), pixel_rect(spec.work_area, scale),
                        static_cast<UINT>(std::lround(96.0 * scale)), spec.primary});
  }
  win32_sim::set_monitors(std::move(monitors));
}

// The table is emptied under the lock and released outside it. Objects whose header is gone or no
// longer alive are skipped rather than dropped a second time.
void release_display_objects() {
  std::vector<cef_display_t*> objects;
  {
    MutexLock lock(table().mutex);
    objects.swap(table().objects);
  }
  for (cef_display_t* display : objects) {
    if (display != nullptr && header_of(display) != nullptr && header_of(display)->alive) {
      drop_internal(display);
    }
  }
}

// Returns to the starting state: no objects and one default display.
void reset_displays() {
  release_display_objects();
  MutexLock lock(table().mutex);
  table().specs = {DisplaySpec{}};
}

// Returns nullopt for an object that is not an image, and otherwise a copy taken under the image
// lock.
std::optional<std::vector<ImageRepresentation>> image_representations(cef_image_t* image) {
  auto* data = payload_if<ImageData>(image);
  if (data == nullptr) {
    return std::nullopt;
  }
  MutexLock lock(image_mutex);
  return data->representations;
}

cef_image_t* new_image() {
  return make_object("cef_image_t", kImageTable, ImageData{}, Owner::Runtime);
}

namespace {
// The display list is published when the engine starts, and the display objects are released at
// shutdown.
const ProcessStep publish_displays_step(StartStep::PublishDisplays, &publish_displays);
const ProcessStep release_displays_step(ShutdownStep::ReleaseDisplays, &release_display_objects);
} // namespace

} // namespace cef_engine

using namespace cef_engine;

extern "C" {

cef_display_t* cef_display_get_primary(void) {
  return exported<cef_display_t*>("cef_display_get_primary", nullptr, [&]() -> cef_display_t* {
    if (!enter_display_function("cef_display_get_primary")) {
      return nullptr;
    }
    std::optional<std::size_t> primary = primary_display();
    return primary ? display_object(*primary) : nullptr;
  });
}

size_t cef_display_get_count(void) {
  return exported<size_t>("cef_display_get_count", 0, [&]() -> size_t {
    if (!enter_display_function("cef_display_get_count")) {
      return 0;
    }
    return display_specs().size();
  });
}

// displays_count is in/out: the caller's capacity goes in and the number filled comes out. A
// capacity of 5 with 2 displays fills 2 and writes 2. Each entry filled carries a reference for
// the caller.
void cef_display_get_alls(size_t* displays_count, cef_display_t** displays) {
  exported("cef_display_get_alls", [&] {
    if (!enter_display_function("cef_display_get_alls")) {
      if (displays_count != nullptr) {
        *displays_count = 0;
      }
      return;
    }
    // A null array is accepted only with a capacity of zero, which fills nothing and writes 0.
    if (displays_count == nullptr || (displays == nullptr && *displays_count > 0)) {
      record(Finding::BadArgument, "cef_display_get_alls", "", "null count or output");
      if (displays_count != nullptr) {
        *displays_count = 0;
      }
      return;
    }
    std::size_t available = display_specs().size();
    std::size_t filled = std::min(*displays_count, available);
    for (std::size_t i = 0; i < filled; ++i) {
      displays[i] = display_object(i);
    }
    *displays_count = filled;
  });
}

cef_display_t* cef_display_get_matching_bounds(const cef_rect_t* bounds, int input_pixel_coords) {
  return exported<cef_display_t*>(
      "cef_display_get_matching_bounds", nullptr, [&]() -> cef_display_t* {
        const char* fn = "cef_display_get_matching_bounds";
        std::string arguments = bounds == nullptr ? std::string("null") : rect_text(*bounds);
        if (!enter_display_function(fn,
                                    arguments + ", pixels " + std::to_string(input_pixel_coords))) {
          return nullptr;
        }
        if (bounds == nullptr) {
          record(Finding::BadArgument, fn, "", "null bounds");
          return nullptr;
        }
        std::optional<std::size_t> match =
            best_match(display_specs(), *bounds, input_pixel_coords != 0);
        return match ? display_object(*match) : nullptr;
      });
}

cef_image_t* cef_image_create(void) {
  return exported<cef_image_t*>("cef_image_create", nullptr, [&]() -> cef_image_t* {
    log_call("cef_image_create");
    // Unlike the display functions, there is no thread check here; the call is refused only after
    // shutdown or when the ImageCreate injection is consumed.
    if (engine_phase() == Phase::ShutDown) {
      record(Finding::UseAfterShutdown, "cef_image_create", "", "called after cef_shutdown");
      return nullptr;
    }
    return consume(Injection::ImageCreate) ? nullptr : new_image();
  });
}

} // extern "C"
