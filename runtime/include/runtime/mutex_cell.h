// MutexCell<T>: a value shared by reference count behind a plain mutex that records poisoning.
//
// The mutex is the listener maps', a web view's auto-resize state's and the per-browser records'
// lock: no readers, one holder at a time. A thread that fails fatally while it holds the cell
// poisons it. From then on `with_lock` is a fatal error for whoever calls it, and
// `with_lock_unless_poisoned` unlocks and answers `LockPoisoned` without calling the function,
// for the callers that must go on ("if poisoned, unlock and stop"). `try_with_lock` never waits.
// The cell records which thread holds it, so a thread learns that it holds the cell itself (a
// notice raised from inside a listener) from that record, never by trying a mutex it owns, which
// the standard leaves undefined.
//
// Threads: any. The value is reachable only inside the function given to the cell, and no
// reference to it outlives the hold. The mutex is not re-entrant: a thread that asks for a cell
// it holds already waits for ever, so a function run inside the hold must not reach the cell.
#pragma once

#include "runtime/thread_safe_cell.h"

#include "lib/fatal.h"
#include "lib/result.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace runtime {

struct LockPoisoned {
  friend bool operator==(const LockPoisoned&, const LockPoisoned&) = default;
};

template <class T> class MutexCell {
public:
  template <class F> using Answer = std::invoke_result_t<F, T&>;

  explicit MutexCell(T value = T{}) : block_(std::make_shared<Block>(std::move(value))) {}

  // Waits for the mutex, then calls fn(T&). A poisoned cell is fatal.
  template <class F> Answer<F> with_lock(F&& fn) const {
    static_assert(!std::is_reference_v<Answer<F>>, "no reference may leave the hold");
    Hold hold(*block_);
    if (block_->poisoned) {
      sigmo::fatal(kPoisonedCellMessage);
    }
    return std::forward<F>(fn)(block_->value);
  }

  // Waits for the mutex; a poisoned cell is unlocked at once and answers `LockPoisoned`, else
  // fn(T&) runs under the hold.
  template <class F>
  sigmo::Result<Answer<F>, LockPoisoned> with_lock_unless_poisoned(F&& fn) const {
    static_assert(!std::is_reference_v<Answer<F>>, "no reference may leave the hold");
    Hold hold(*block_);
    if (block_->poisoned) {
      return sigmo::Err{LockPoisoned{}};
    }
    if constexpr (std::is_void_v<Answer<F>>) {
      std::forward<F>(fn)(block_->value);
      return {};
    } else {
      return std::forward<F>(fn)(block_->value);
    }
  }

  // fn(T&) at once, or why not: `WouldBlock` when someone (this thread included) holds the cell.
  // Never waits and never fails fatally.
  template <class F> sigmo::Result<Answer<F>, CellBusy> try_with_lock(F&& fn) const {
    static_assert(!std::is_reference_v<Answer<F>>, "no reference may leave the hold");
    if (held_by_this_thread()) {
      return sigmo::Err{CellBusy::WouldBlock};
    }
    std::unique_lock<std::mutex> guard(block_->mutex, std::try_to_lock);
    if (!guard.owns_lock()) {
      return sigmo::Err{CellBusy::WouldBlock};
    }
    Hold hold(*block_, std::move(guard));
    if (block_->poisoned) {
      return sigmo::Err{CellBusy::Poisoned};
    }
    if constexpr (std::is_void_v<Answer<F>>) {
      std::forward<F>(fn)(block_->value);
      return {};
    } else {
      return std::forward<F>(fn)(block_->value);
    }
  }

  // Whether the calling thread is inside a hold of this cell.
  bool held_by_this_thread() const { return block_->holder.load() == std::this_thread::get_id(); }

  bool poisoned() const {
    std::lock_guard guard(block_->mutex);
    return block_->poisoned;
  }
  // How many copies share the cell (for tests of ownership).
  long use_count() const { return block_.use_count(); }
  bool same_cell(const MutexCell& other) const { return block_ == other.block_; }

private:
  struct Block {
    explicit Block(T v) : value(std::move(v)) {}
    std::mutex mutex;
    // The thread inside a hold, none outside one; set and cleared by that thread under the mutex.
    std::atomic<std::thread::id> holder{};
    bool poisoned = false; // guarded by mutex
    T value;               // guarded by mutex
  };

  // Poisons the cell when a fatal error began on this thread during the hold; one already under
  // way when the hold was taken does not.
  class Hold {
  public:
    explicit Hold(Block& block) : block_(block), guard_(block.mutex) { enter(); }
    Hold(Block& block, std::unique_lock<std::mutex> owned)
        : block_(block), guard_(std::move(owned)) {
      enter();
    }
    ~Hold() {
      if (!fatal_before_ && sigmo::fatal_error_under_way()) {
        block_.poisoned = true;
      }
      block_.holder.store(std::thread::id{}); // before `guard_` unlocks
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    void enter() { block_.holder.store(std::this_thread::get_id()); }

    Block& block_;
    std::unique_lock<std::mutex> guard_;
    bool fatal_before_ = sigmo::fatal_error_under_way();
  };

  std::shared_ptr<Block> block_;
};

} // namespace runtime
