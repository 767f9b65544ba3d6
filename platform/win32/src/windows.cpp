// Window functions over the model: placement, parenting, destruction, visibility, rectangles,
// window longs, procedures, properties and display affinity.
#include "call.h"

#include <algorithm>

namespace win32_sim::detail {
namespace {

// The flags SetWindowPos accepts; any other bit makes it fail with ERROR_INVALID_PARAMETER before
// the window changes.
constexpr UINT kAcceptedPlacementFlags =
    SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_ASYNCWINDOWPOS;

// Runs `fn` on the live window under the model's lock; a null, unknown or destroyed handle
// answers R{} with ERROR_INVALID_WINDOW_HANDLE.
template <class R, class Fn> R on_window(HWND handle, Fn&& fn) {
  return with_model([&](ModelState& state) -> R {
    WindowRecord* window = find_window(state, handle);
    if (window == nullptr) {
      set_last_error(ERROR_INVALID_WINDOW_HANDLE);
      return R{};
    }
    // fn runs with the lock still held, so it may keep the WindowRecord reference only until it
    // returns.
    return fn(state, *window);
  });
}

// Sets ERROR_INVALID_PARAMETER and answers the type's zero value: FALSE, null or 0.
template <class R> R invalid_parameter() {
  set_last_error(ERROR_INVALID_PARAMETER);
  return R{};
}

void detach_from_parent(ModelState& state, WindowRecord& window) {
  // A null or vanished parent has no child list to update, so nothing happens.
  if (WindowRecord* parent = find_window(state, window.parent)) {
    std::erase(parent->children, window.handle);
  }
}

// Children before parents, each subtree in creation order.
void collect_subtree(const ModelState& state, HWND handle, std::vector<HWND>& out) {
  // Post-order walk: a root A with children B then C, where B has a child D, yields D, B, C, A. A
  // handle without a record is skipped together with its subtree.
  if (const WindowRecord* window = find_window(state, handle)) {
    for (HWND child : window->children) {
      collect_subtree(state, child, out);
    }
    out.push_back(handle);
  }
}

// Carries each destroyed window's observer out of the model so it can be called after the lock is
// released.
struct Removed {
  HWND handle;
  DestroyObserver observer;
};

BOOL remove_subtree(ModelState& state, WindowRecord& root, std::vector<Removed>& removed) {
  // Only the root's owning thread is checked; descendants are taken with it whichever thread made
  // them.
  if (root.owner != std::this_thread::get_id()) {
    set_last_error(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::vector<HWND> doomed;
  collect_subtree(state, root.handle, doomed);
  // Detaching comes before the loop because extracting the root also removes the record whose
  // parent field detach_from_parent reads.
  detach_from_parent(state, root);
  for (HWND handle : doomed) {
    // Windows are keyed by the handle's integer value. extract takes the record out whole, so its
    // on_destroy can be moved away.
    auto node = state.windows.extract(reinterpret_cast<std::uintptr_t>(handle));
    removed.push_back({handle, std::move(node.mapped().on_destroy)});
    // A destroyed window can no longer hold the capture.
    if (state.capture == handle) {
      state.capture = nullptr;
    }
  }
  return TRUE;
}

void place(const ModelState& state, WindowRecord& window, int x, int y, int cx, int cy,
           UINT flags) {
  // The work is done in 64 bits so that a width or height taken from a rectangle spanning most of
  // the LONG range does not overflow before the flags are applied.
  std::int64_t left = window.rect.left;
  std::int64_t top = window.rect.top;
  std::int64_t width = std::int64_t{window.rect.right} - window.rect.left;
  std::int64_t height = std::int64_t{window.rect.bottom} - window.rect.top;
  if ((flags & SWP_NOMOVE) == 0) {
    left = x;
    top = y;
  }
  if ((flags & SWP_NOSIZE) == 0) {
    // Negative sizes clamp to zero. For example, rect {10, 20, 110, 220} with SWP_NOMOVE, cx 50
    // and cy -5 keeps left 10 and top 20 and becomes {10, 20, 60, 20}.
    width = std::max(cx, 0);
    height = std::max(cy, 0);
  }
  window.rect = {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                 static_cast<LONG>(top + height)};
  if ((flags & SWP_FRAMECHANGED) != 0) {
    refresh_frame(state, window);
  }
}

std::optional<POINT> origin_or_screen(const ModelState& state, HWND handle) {
  // A null handle stands for the screen, whose origin is (0, 0); an unknown handle answers none.
  if (handle == nullptr) {
    return POINT{0, 0};
  }
  const WindowRecord* window = find_window(state, handle);
  return window ? std::optional<POINT>(client_origin(state, *window)) : std::nullopt;
}

int map_points(const ModelState& state, HWND from, HWND to, LPPOINT points, UINT count) {
  const auto from_origin = origin_or_screen(state, from);
  const auto to_origin = origin_or_screen(state, to);
  if (!from_origin || !to_origin) {
    set_last_error(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Null points are allowed only with a count of zero.
  if (points == nullptr && count > 0) {
    return invalid_parameter<int>();
  }
  // The offset from one space to the other. For example, from a window whose client origin is
  // (100, 50) to the screen, dx is 100 and dy is 50, which moves (5, 5) to (105, 55).
  const auto dx = static_cast<LONG>(std::int64_t{from_origin->x} - to_origin->x);
  const auto dy = static_cast<LONG>(std::int64_t{from_origin->y} - to_origin->y);
  for (UINT i = 0; i < count; ++i) {
    points[i].x = static_cast<LONG>(std::int64_t{points[i].x} + dx);
    points[i].y = static_cast<LONG>(std::int64_t{points[i].y} + dy);
  }
  // The answer packs dx into the low 16 bits and dy into the high 16, so the example gives
  // 0x00320064, and a dx of -1 gives a low word of 0xFFFF.
  const std::uint32_t packed =
      (static_cast<std::uint32_t>(dx) & 0xFFFF) | ((static_cast<std::uint32_t>(dy) & 0xFFFF) << 16);
  return static_cast<int>(packed);
}

std::optional<LONG_PTR> window_long(const WindowRecord& window, int index) {
  // Only these two indices are kept; any other answers none, which callers turn into
  // ERROR_INVALID_INDEX.
  if (index == GWLP_WNDPROC) {
    return reinterpret_cast<LONG_PTR>(window.procedure);
  }
  if (index == GWL_STYLE) {
    return static_cast<LONG_PTR>(window.style);
  }
  return std::nullopt;
}

} // namespace
} // namespace win32_sim::detail

using namespace win32_sim::detail;
using win32_sim::Api;

extern "C" BOOL SetWindowPos(HWND handle, HWND insert_after, int x, int y, int cx, int cy,
                             UINT flags) {
  return logged_call<BOOL>(
      Api::SetWindowPos, handle, args_of(handle, insert_after, x, y, cx, cy, flags), [&] {
        return on_window<BOOL>(handle, [&](ModelState& state, WindowRecord& window) {
          // Flags are checked only after on_window has found the window, so a bad handle reports
          // ERROR_INVALID_WINDOW_HANDLE even when the flags are also bad.
          if ((flags & ~kAcceptedPlacementFlags) != 0) {
            return invalid_parameter<BOOL>();
          }
          place(state, window, x, y, cx, cy, flags);
          return TRUE;
        });
      });
}

extern "C" HWND SetParent(HWND child, HWND new_parent) {
  return logged_call<HWND>(Api::SetParent, child, args_of(child, new_parent), [&] {
    return on_window<HWND>(child, [&](ModelState& state, WindowRecord& window) -> HWND {
      // A null new_parent makes the window top-level; a non-null one must name a live window.
      WindowRecord* parent = new_parent ? find_window(state, new_parent) : nullptr;
      if (new_parent != nullptr && parent == nullptr) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      // A parent that is_same_or_descendant matches against the child is refused before anything
      // changes.
      if (parent != nullptr && is_same_or_descendant(state, new_parent, child)) {
        return invalid_parameter<HWND>();
      }
      const HWND previous = window.parent;
      // Detaching must run while window.parent still holds the old parent, since
      // detach_from_parent looks the parent up there.
      detach_from_parent(state, window);
      window.parent = new_parent;
      if (parent != nullptr) {
        parent->children.push_back(child);
      }
      // Answers the old parent, or null for a window that was top-level.
      return previous;
    });
  });
}

extern "C" HWND GetParent(HWND handle) {
  return logged_call<HWND>(Api::GetParent, handle, args_of(handle), [&] {
    return on_window<HWND>(handle, [](ModelState&, WindowRecord& window) { return window.parent; });
  });
}

extern "C" BOOL DestroyWindow(HWND handle) {
  // Filled inside the locked call and emptied outside it; on failure it stays empty and no
  // observer runs.
  std::vector<Removed> removed;
  const BOOL destroyed = logged_call<BOOL>(Api::DestroyWindow, handle, args_of(handle), [&] {
    return on_window<BOOL>(handle, [&](ModelState& state, WindowRecord& window) {
      return remove_subtree(state, window, removed);
    });
  });
  // Outside the lock, so observers may call the layer again.
  for (Removed& gone : removed) {
    // Observers fire in collect_subtree's order, each child before its parent; a window without an
    // observer is skipped.
    if (gone.observer) {
      call_guarded("a destroy observer threw", [&] { gone.observer(gone.handle); });
    }
  }
  return destroyed;
}

extern "C" BOOL ShowWindow(HWND handle, int command) {
  return logged_call<BOOL>(Api::ShowWindow, handle, args_of(handle, command), [&] {
    return on_window<BOOL>(handle, [&](ModelState&, WindowRecord& window) {
      if (command != SW_SHOW && command != SW_HIDE) {
        return invalid_parameter<BOOL>();
      }
      // Answers the earlier visibility, not success, so FALSE after a good call means the window
      // was hidden; a refused command is told apart by its last error.
      const BOOL was_visible = (window.style & WS_VISIBLE) != 0 ? TRUE : FALSE;
      window.style = command == SW_SHOW ? window.style | WS_VISIBLE : window.style & ~WS_VISIBLE;
      return was_visible;
    });
  });
}

extern "C" BOOL GetClientRect(HWND handle, LPRECT rect) {
  return logged_call<BOOL>(Api::GetClientRect, handle, args_of(handle, rect), [&] {
    return on_window<BOOL>(handle, [&](ModelState&, WindowRecord& window) {
      if (rect == nullptr) {
        return invalid_parameter<BOOL>();
      }
      *rect = client_rect(window);
      return TRUE;
    });
  });
}

extern "C" BOOL GetWindowRect(HWND handle, LPRECT rect) {
  return logged_call<BOOL>(Api::GetWindowRect, handle, args_of(handle, rect), [&] {
    // The screen rectangle needs state, unlike the client rectangle, which comes from the record
    // alone.
    return on_window<BOOL>(handle, [&](ModelState& state, WindowRecord& window) {
      if (rect == nullptr) {
        return invalid_parameter<BOOL>();
      }
      *rect = window_rect_on_screen(state, window);
      return TRUE;
    });
  });
}

extern "C" int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  return logged_call<int>(Api::MapWindowPoints, from, args_of(from, to, points, count), [&] {
    // Uses with_model directly rather than on_window because either handle may be null for the
    // screen.
    return with_model(
        [&](ModelState& state) { return map_points(state, from, to, points, count); });
  });
}

extern "C" LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
  return logged_call<LONG_PTR>(Api::SetWindowLongPtrW, handle, args_of(handle, index, value), [&] {
    return on_window<LONG_PTR>(handle, [&](ModelState&, WindowRecord& window) -> LONG_PTR {
      // Reading the old value first both validates the index and supplies the answer.
      const auto previous = window_long(window, index);
      if (!previous) {
        set_last_error(ERROR_INVALID_INDEX);
        return 0;
      }
      // A new style takes effect on the frame only at SWP_FRAMECHANGED.
      if (index == GWLP_WNDPROC) {
        window.procedure = reinterpret_cast<WNDPROC>(value);
      } else {
        // Style is a DWORD, so a 64-bit value keeps only its low 32 bits: 0x1'8000'0000 is stored
        // as 0x8000'0000.
        window.style = static_cast<DWORD>(value);
      }
      return *previous;
    });
  });
}

extern "C" LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
  return logged_call<LONG_PTR>(Api::GetWindowLongPtrW, handle, args_of(handle, index), [&] {
    return on_window<LONG_PTR>(handle, [&](ModelState&, WindowRecord& window) -> LONG_PTR {
      const auto value = window_long(window, index);
      if (!value) {
        set_last_error(ERROR_INVALID_INDEX);
        return 0;
      }
      return *value;
    });
  });
}

extern "C" LRESULT CallWindowProcW(WNDPROC procedure, HWND handle, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  return logged_call<LRESULT>(Api::CallWindowProcW, handle,
                              args_of(procedure, handle, message, wparam, lparam),
                              [&]() -> LRESULT {
                                // There is no window lookup: the handle is only passed on, and a
                                // null procedure answers 0.
                                if (procedure == nullptr) {
                                  return 0;
                                }
                                return call_guarded("a window procedure threw", [&] {
                                  return procedure(handle, message, wparam, lparam);
                                });
                              });
}

extern "C" LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  return logged_call<LRESULT>(
      Api::DefWindowProcW, handle, args_of(handle, message, wparam, lparam), [&] {
        return on_window<LRESULT>(handle, [&](ModelState& state, WindowRecord&) -> LRESULT {
          // Only a caption button-down is recorded, with its lparam, in state.caption_drags; every
          // message answers 0.
          if (message == WM_NCLBUTTONDOWN && wparam == HTCAPTION) {
            state.caption_drags.push_back({handle, lparam});
          }
          return 0;
        });
      });
}

extern "C" HANDLE GetPropW(HWND handle, LPCWSTR name) {
  return logged_call<HANDLE>(Api::GetPropW, handle, args_of(handle, name), [&] {
    return on_window<HANDLE>(handle, [&](ModelState&, WindowRecord& window) -> HANDLE {
      if (name == nullptr) {
        return invalid_parameter<HANDLE>();
      }
      // Names are keyed through ascii_lower, so different letter cases find the same entry. A
      // missing name answers null without setting a last error.
      auto found = window.properties.find(ascii_lower(name));
      return found == window.properties.end() ? nullptr : found->second;
    });
  });
}

extern "C" BOOL SetPropW(HWND handle, LPCWSTR name, HANDLE value) {
  return logged_call<BOOL>(Api::SetPropW, handle, args_of(handle, name, value), [&] {
    return on_window<BOOL>(handle, [&](ModelState&, WindowRecord& window) {
      if (name == nullptr) {
        return invalid_parameter<BOOL>();
      }
      // Setting a name that already exists overwrites its value.
      window.properties[ascii_lower(name)] = value;
      return TRUE;
    });
  });
}

extern "C" BOOL SetWindowDisplayAffinity(HWND handle, DWORD affinity) {
  return logged_call<BOOL>(Api::SetWindowDisplayAffinity, handle, args_of(handle, affinity), [&] {
    return on_window<BOOL>(handle, [&](ModelState&, WindowRecord& window) {
      // Only these two affinities are accepted; any other leaves display_affinity unchanged.
      if (affinity != WDA_NONE && affinity != WDA_EXCLUDEFROMCAPTURE) {
        return invalid_parameter<BOOL>();
      }
      window.display_affinity = affinity;
      return TRUE;
    });
  });
}
