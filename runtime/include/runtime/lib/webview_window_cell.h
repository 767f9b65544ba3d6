// WebviewWindowCell: the id of the window that currently holds one web view, shared by every
// copy of the web view's dispatcher, and what keeps that web view's operations in order with a
// reparenting.
//
// A reparenting marks the cell unsettled from before it posts until its answer is in. While it
// is unsettled, operations from other threads wait for it to settle and then address the
// window it left the web view in. The UI thread never waits here, since the reparenting needs
// it to answer; it is the one thread that can see where the web view is, so it asks the window
// table (`locate`). No lock is held while a request runs inline on the UI thread, so an
// operation from inside a listener that the request reached takes the cell again freely.
//
// Each reparenting that moves the web view to another window draws a ticket when it begins and
// stores its new window id only when no reparenting begun after it has stored one, so the one
// begun last among those that succeeded wins, whichever takes its answer first. That is the one
// that moved the web view last: another thread's request is queued when it begins, ahead of any
// reparenting the UI thread begins later; one the UI thread begins while that request waits takes
// the web view out of the window the request addresses, which then fails. A reparenting into the
// window it addresses leaves the web view where it is, and a request queued before it may still
// move the web view afterwards; so it draws no ticket and stores nothing, lest it hide that move.
//
// Threads: any. One mutex guards every member of the block; it is held only to read or change
// them and, off the UI thread, across the enqueueing of a request (which runs nothing). A fatal
// error during a hold poisons the cell; taking a poisoned cell is fatal.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace runtime {

class WebviewWindowCell {
public:
  explicit WebviewWindowCell(std::uint32_t window_id);

  // Where the web view is, as far as the UI thread's table tells: the id of the window that
  // holds it, or none (nothing found, or the table cannot be read now).
  using Locate = std::function<std::optional<std::uint32_t>()>;

  // Calls `post` with the window id to address. Off the UI thread: after any reparenting under
  // way has settled, under the lock. On the UI thread: without the lock, with the id `locate`
  // finds while a reparenting is under way.
  void address(bool on_ui_thread, const Locate& locate,
               const std::function<void(std::uint32_t)>& post) const;

  // A reparenting's start: marks the cell unsettled, draws a ticket unless the window id to
  // address is `new_window_id`, and calls `post` with that id (as `address` does); answers the
  // mark that `finish_reparent` needs.
  struct ReparentMark {
    std::uint64_t ticket = 0; // 0: none drawn, the reparenting addressed `new_window_id` itself
  };
  ReparentMark begin_reparent(bool on_ui_thread, std::uint32_t new_window_id, const Locate& locate,
                              const std::function<void(std::uint32_t)>& post) const;
  // A reparenting's end: stores `new_window_id` when given, `mark` holds a ticket and no
  // reparenting begun after `mark` has stored its own; settles the cell.
  void finish_reparent(ReparentMark mark, std::optional<std::uint32_t> new_window_id) const;

  std::uint32_t window_id() const;
  bool reparent_under_way() const;
  // Operations off the UI thread that wait for a reparenting to settle.
  std::uint32_t operations_waiting() const;
  bool same_cell(const WebviewWindowCell& other) const { return block_ == other.block_; }
  long use_count() const { return block_.use_count(); }

private:
  struct Block {
    explicit Block(std::uint32_t id) : window_id(id) {}
    mutable std::mutex mutex;
    std::condition_variable settled;
    bool poisoned = false;                 // guarded by mutex
    std::uint32_t window_id = 0;           // guarded by mutex
    std::uint32_t reparents_under_way = 0; // guarded by mutex
    std::uint32_t operations_waiting = 0;  // guarded by mutex
    std::uint64_t tickets_drawn = 0;       // guarded by mutex
    std::uint64_t stored_ticket = 0;       // guarded by mutex; of the id stored last
  };
  class Hold;

  // Without waiting; with `mark_unsettled`, also marks the cell unsettled.
  std::uint32_t read_for_ui_thread(const Locate& locate, bool mark_unsettled) const;
  // Under the mutex: a new ticket for a move from one window to another, 0 for none.
  std::uint64_t draw_ticket_for(std::uint32_t from, std::uint32_t to) const;

  std::shared_ptr<Block> block_;
};

} // namespace runtime
