// ThreadSafeCell<T>: a value shared by reference count behind the runtime's own reader-writer
// lock.
//
// The lock prefers writers: a writer that waits keeps new readers out, except a thread that
// already holds the cell for reading, whose nested read passes (the runtime delivers events from
// inside event deliveries). A thread that fails fatally while it holds the cell for writing
// poisons it; from then on a blocking access is a fatal error and a non-blocking attempt answers
// `Poisoned`. The value is reachable only inside `with_read` / `with_write` and their `try_`
// forms, and no reference to it outlives the hold.
//
// Threads: any. Each cell's lock state is guarded by the cell's own mutex, which is held only to
// change that state, never while the caller's function runs. A thread must not ask for a cell it
// already holds for writing, nor write a cell it holds for reading: both wait for ever.
#pragma once

#include "lib/fatal.h"
#include "lib/result.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace runtime {

// Why a non-blocking attempt did not get the cell.
enum class CellBusy {
  WouldBlock, // a writer holds or awaits it, or (for a write) readers hold it
  Poisoned,
};

// The fatal text of a blocking access to a poisoned cell, the system's fixed text for a poisoned
// lock.
inline constexpr const char* kPoisonedCellMessage = "called `Result::unwrap()` on an `Err` value";

// Who holds or awaits a cell's lock at one moment, for tests of its hand-over; stale as soon as
// it is read.
struct CellLockState {
  std::size_t readers = 0;         // read holds, nested ones counted each
  std::size_t readers_waiting = 0; // readers waiting for a writer to go
  std::size_t writers_waiting = 0;
  bool writer = false;
  friend bool operator==(const CellLockState&, const CellLockState&) = default;
};

namespace cell_detail {

// The reader-writer lock of one cell, with its poison flag.
class Lock {
public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();
  void lock();
  bool try_lock();
  // Gives write access back, setting the poison flag when asked; the flag never clears.
  void unlock(bool poison);
  bool poisoned() const;
  CellLockState state() const;

private:
  // Caller holds mutex_.
  bool read_held_by_this_thread() const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t readers_ = 0;
  std::size_t readers_waiting_ = 0;
  std::size_t writers_waiting_ = 0;
  bool writer_ = false;
  bool poisoned_ = false;
};

class ReadHold {
public:
  explicit ReadHold(Lock& lock) : lock_(lock) { lock_.lock_shared(); }
  ReadHold(Lock& lock, std::adopt_lock_t) : lock_(lock) {}
  ~ReadHold() { lock_.unlock_shared(); }
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;

private:
  Lock& lock_;
};

// Poisons the lock when a fatal error began on this thread while the hold was in place; one
// that was already under way when the hold was taken does not.
class WriteHold {
public:
  explicit WriteHold(Lock& lock) : lock_(lock) { lock_.lock(); }
  WriteHold(Lock& lock, std::adopt_lock_t) : lock_(lock) {}
  ~WriteHold() { lock_.unlock(!fatal_before_ && sigmo::fatal_error_under_way()); }
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;

private:
  Lock& lock_;
  bool fatal_before_ = sigmo::fatal_error_under_way();
};

template <class F, class V> using Answer = std::invoke_result_t<F, V>;

} // namespace cell_detail

template <class T> class ThreadSafeCell {
public:
  template <class F> using ReadAnswer = cell_detail::Answer<F, const T&>;
  template <class F> using WriteAnswer = cell_detail::Answer<F, T&>;

  explicit ThreadSafeCell(T value) : block_(std::make_shared<Block>(std::move(value))) {}

  // Waits while a writer holds or awaits the cell (unless this thread already reads it), then
  // calls fn(const T&). A poisoned cell is fatal.
  template <class F> ReadAnswer<F> with_read(F&& fn) const {
    static_assert(!std::is_reference_v<ReadAnswer<F>>, "no reference may leave the hold");
    cell_detail::ReadHold hold(block_->lock);
    if (block_->lock.poisoned()) {
      sigmo::fatal(kPoisonedCellMessage);
    }
    return std::forward<F>(fn)(std::as_const(block_->value));
  }

  // Waits until nobody else holds the cell, then calls fn(T&). A poisoned cell is fatal.
  template <class F> WriteAnswer<F> with_write(F&& fn) const {
    static_assert(!std::is_reference_v<WriteAnswer<F>>, "no reference may leave the hold");
    cell_detail::WriteHold hold(block_->lock);
    if (block_->lock.poisoned()) {
      sigmo::fatal(kPoisonedCellMessage);
    }
    return std::forward<F>(fn)(block_->value);
  }

  // fn(const T&) at once, or why not; never waits and never fails fatally.
  template <class F> sigmo::Result<ReadAnswer<F>, CellBusy> try_with_read(F&& fn) const {
    if (!block_->lock.try_lock_shared()) {
      return sigmo::Err{busy_reason()};
    }
    cell_detail::ReadHold hold(block_->lock, std::adopt_lock);
    if (block_->lock.poisoned()) {
      return sigmo::Err{CellBusy::Poisoned};
    }
    return call(std::forward<F>(fn), std::as_const(block_->value));
  }

  // fn(T&) at once, or why not; never waits and never fails fatally.
  template <class F> sigmo::Result<WriteAnswer<F>, CellBusy> try_with_write(F&& fn) const {
    if (!block_->lock.try_lock()) {
      return sigmo::Err{busy_reason()};
    }
    cell_detail::WriteHold hold(block_->lock, std::adopt_lock);
    if (block_->lock.poisoned()) {
      return sigmo::Err{CellBusy::Poisoned};
    }
    return call(std::forward<F>(fn), block_->value);
  }

  bool poisoned() const { return block_->lock.poisoned(); }
  // For tests of the lock's hand-over.
  CellLockState lock_state() const { return block_->lock.state(); }
  // How many copies share the cell (for tests of ownership).
  long use_count() const { return block_.use_count(); }
  bool same_cell(const ThreadSafeCell& other) const { return block_ == other.block_; }

private:
  struct Block {
    explicit Block(T v) : value(std::move(v)) {}
    cell_detail::Lock lock;
    T value;
  };

  CellBusy busy_reason() const {
    return block_->lock.poisoned() ? CellBusy::Poisoned : CellBusy::WouldBlock;
  }

  template <class F, class V>
  static sigmo::Result<cell_detail::Answer<F, V&>, CellBusy> call(F&& fn, V& value) {
    if constexpr (std::is_void_v<cell_detail::Answer<F, V&>>) {
      std::forward<F>(fn)(value);
      return {};
    } else {
      return std::forward<F>(fn)(value);
    }
  }

  std::shared_ptr<Block> block_;
};

} // namespace runtime
