/*
 * Builds a `WindowTarget` for a window id from its engine window and attributes, read under the
 * table's read lock. It returns nothing when the id is not in the table, so request handlers work
 * without holding the lock.
 */
#include "runtime/cef_impl/window_target.h"

#include "runtime/cef_impl/window_table.h"

namespace runtime {

std::optional<WindowTarget> read_window_target(const SharedRuntimeState& state,
                                               std::uint32_t window_id) {
  return read_window_table(state.windows,
                           [&](const WindowTable& table) -> std::optional<WindowTarget> {
                             const WindowEntry* entry = find_window(table, window_id);
                             if (entry == nullptr) {
                               return std::nullopt;
                             }
                             return WindowTarget{entry->cef_window(), entry->attributes};
                           });
}

} // namespace runtime
