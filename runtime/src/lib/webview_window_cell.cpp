/*
 * Keeps the id of the window a web view sits in, inside a block held by shared pointer, and orders
 * posts against reparentings. Threads other than the UI thread wait until no reparenting is under
 * way and then post under the lock; the UI thread never waits, and while a reparenting is in
 * flight it asks the window table instead. A reparenting raises the under-way count in
 * begin_reparent and must be closed by finish_reparent, which stores the new id only if its ticket
 * is newer than the last one stored.
 */
#include "runtime/lib/webview_window_cell.h"

#include "runtime/thread_safe_cell.h"

#include "lib/fatal.h"

#include <utility>

namespace runtime {

// The cell's mutex, held; a fatal error that begins during the hold poisons the cell, and a
// poisoned cell is fatal to take.
class WebviewWindowCell::Hold {
public:
  explicit Hold(Block& block) : block_(block), guard_(block.mutex) {
    if (block_.poisoned) {
      sigmo::fatal(kPoisonedCellMessage);
    }
  }
  ~Hold() {
    if (guard_.owns_lock() && !fatal_before_ && sigmo::fatal_error_under_way()) {
      block_.poisoned = true;
    }
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  void wait_until_settled() {
    if (block_.reparents_under_way == 0) {
      return;
    }
    ++block_.operations_waiting;
    // The predicate guards against spurious wakeups; finish_reparent notifies settled after
    // lowering the count.
    block_.settled.wait(guard_, [&] { return block_.reparents_under_way == 0; });
    --block_.operations_waiting;
  }
  void release() { guard_.unlock(); }

private:
  Block& block_;
  std::unique_lock<std::mutex> guard_;
  // Declared after guard_, so it is read once the lock is held; a fatal error already running when
  // the hold began never poisons the cell.
  bool fatal_before_ = sigmo::fatal_error_under_way();
};

WebviewWindowCell::WebviewWindowCell(std::uint32_t window_id)
    : block_(std::make_shared<Block>(window_id)) {}

void WebviewWindowCell::address(bool on_ui_thread, const Locate& locate,
                                const std::function<void(std::uint32_t)>& post) const {
  // The UI thread does not wait here: it could block on a reparenting that only its own answer can
  // finish.
  if (on_ui_thread) {
    post(read_for_ui_thread(locate, false));
    return;
  }
  Hold hold(*block_);
  hold.wait_until_settled();
  post(block_->window_id);
}

WebviewWindowCell::ReparentMark
WebviewWindowCell::begin_reparent(bool on_ui_thread, std::uint32_t new_window_id,
                                  const Locate& locate,
                                  const std::function<void(std::uint32_t)>& post) const {
  if (on_ui_thread) {
    // Marked unsettled first, so no other thread draws a ticket before this one.
    const std::uint32_t from = read_for_ui_thread(locate, true);
    ReparentMark mark;
    {
      Hold hold(*block_);
      mark.ticket = draw_ticket_for(from, new_window_id);
    }
    post(from);
    return mark;
  }
  Hold hold(*block_);
  hold.wait_until_settled();
  // Raised before the post, under the same hold, so no other operation can slip in ahead of this
  // reparenting.
  ++block_->reparents_under_way;
  ReparentMark mark{draw_ticket_for(block_->window_id, new_window_id)};
  post(block_->window_id);
  return mark;
}

void WebviewWindowCell::finish_reparent(ReparentMark mark,
                                        std::optional<std::uint32_t> new_window_id) const {
  Hold hold(*block_);
  // An older ticket never overwrites a newer one: if tickets 2 and 3 finish in the order 3, 2, the
  // id stays at ticket 3's window; ticket 0 is never stored.
  if (new_window_id && mark.ticket != 0 && mark.ticket > block_->stored_ticket) {
    block_->window_id = *new_window_id;
    block_->stored_ticket = mark.ticket;
  }
  --block_->reparents_under_way;
  // Unlocks before notifying; with the lock no longer owned, the destructor skips its poison
  // check.
  hold.release();
  block_->settled.notify_all();
}

std::uint64_t WebviewWindowCell::draw_ticket_for(std::uint32_t from, std::uint32_t to) const {
  // A move to the same window draws 0; otherwise tickets count up from 1, so the third real move
  // draws 3.
  return from == to ? 0 : ++block_->tickets_drawn;
}

std::uint32_t WebviewWindowCell::read_for_ui_thread(const Locate& locate,
                                                    bool mark_unsettled) const {
  std::uint32_t id = 0;
  bool unsettled = false;
  {
    Hold hold(*block_);
    id = block_->window_id;
    // Read before this call's own increment, so a UI-thread reparenting does not make itself look
    // unsettled.
    unsettled = block_->reparents_under_way != 0;
    if (mark_unsettled) {
      ++block_->reparents_under_way;
    }
  }
  // The stored id may be stale while a reparenting is under way; the table is not.
  if (unsettled) {
    if (std::optional<std::uint32_t> where = locate()) {
      id = *where;
    }
  }
  return id;
}

std::uint32_t WebviewWindowCell::window_id() const {
  Hold hold(*block_);
  return block_->window_id;
}

bool WebviewWindowCell::reparent_under_way() const {
  Hold hold(*block_);
  return block_->reparents_under_way != 0;
}

std::uint32_t WebviewWindowCell::operations_waiting() const {
  Hold hold(*block_);
  return block_->operations_waiting;
}

} // namespace runtime
