/*
 * Keeps one process-wide book of per-type counts, findings, notes and a bounded call log, all
 * behind the single mutex that book() hands out. Counts change only through adjust, which ignores
 * any delta stamped with an epoch older than the current one. reset_ledger can therefore start a
 * new epoch and empty the book, and adjustments begun before it never touch the fresh counts.
 * Findings are echoed to standard error as they are recorded until test control first reads,
 * resets or allows. The call log is filled only while call_log_kept says it is kept, and
 * logged_calls filters it by name prefix.
 */
#include "core/ledger.h"

#include "core/control_state.h"
#include "core/engine.h"
#include "core/mutex.h"

#include <win32_sim/control.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>

namespace cef_engine {
namespace {

// The call log keeps the newest entries only, so a long-running loop cannot exhaust memory:
// many while test control keeps records, few otherwise.
constexpr std::size_t kMaxCallsKept = 1'000'000;
constexpr std::size_t kMaxCalls = 10'000;

// epoch starts at 1 and only rises, in reset_ledger; a counter takes ledger_epoch() when it starts
// counting and passes that value back to adjust.
struct Book {
  Mutex mutex;
  std::uint64_t epoch GUARDED_BY(mutex) = 1;
  LedgerBook counts GUARDED_BY(mutex);
  std::set<Finding> allowed GUARDED_BY(mutex);
  std::deque<CallEntry> calls GUARDED_BY(mutex);
};

// The pointer is made on the first call; C++ makes that initialisation happen once even with
// threads racing to the first call.
Book& book() {
  static Book* instance = new Book; // never destroyed: threads may log while the process exits
  return *instance;
}

// Until test control reads or resets the ledger, nobody would see a finding: each goes to
// standard error as it happens, so a fault in a whole-process run or the application shows.
std::atomic<bool> ledger_read{false};

// Prints one line per finding, such as "cef_sim: WrongThread in cef_shutdown [] on other: called
// off the UI thread"; record calls it with the ledger mutex held.
void write_unread_finding(const FindingEntry& f) {
  std::fprintf(stderr, "cef_sim: %s in %s [%s] on %s: %s\n", std::string(name(f.kind)).c_str(),
               f.function.c_str(), f.type.c_str(), f.thread.c_str(), f.detail.c_str());
}

// Picks the per-type map for a counter. adjust handles LiveStrings before it gets here, because
// that counter is a single total, so reaching the LiveStrings case aborts through
// invariant_failed.
CountsByType& counter_map(LedgerBook& ledger, Counter counter) {
  switch (counter) {
  case Counter::LiveObjects:
    return ledger.live_objects;
  case Counter::ExternalReferences:
    return ledger.external_references;
  case Counter::HeldReferences:
    return ledger.held_references;
  case Counter::LiveStrings:
    break;
  }
  invariant_failed("no per-type map for live strings");
}

} // namespace

// Read under the mutex so the value matches the epoch that reset_ledger last set.
std::uint64_t ledger_epoch() {
  MutexLock lock(book().mutex);
  return book().epoch;
}

// Example: adjust(LiveObjects, "T", +1, e) creates T at 1, and a later -1 with the same e brings
// it to 0 and erases it. The maps thus list only types with a nonzero count, and a negative count
// stays listed. A stale epoch changes nothing.
void adjust(Counter counter, std::string_view type, std::int64_t delta, std::uint64_t epoch) {
  Book& b = book();
  MutexLock lock(b.mutex);
  if (epoch != b.epoch) {
    return;
  }
  if (counter == Counter::LiveStrings) {
    b.counts.live_strings += delta;
    return;
  }
  CountsByType& map = counter_map(b.counts, counter);
  // The lookup uses the string_view directly because TypeNameHash and std::equal_to<> are
  // transparent; a std::string is built only when a new type is inserted.
  auto it = map.find(type);
  if (it == map.end()) {
    it = map.emplace(std::string(type), 0).first;
  }
  it->second += delta;
  if (it->second == 0) {
    map.erase(it);
  }
}

// The thread name is taken before locking. allowed records whether the kind was allowed at this
// moment, so a later allow_finding leaves earlier entries as they were.
void record(Finding kind, std::string_view function, std::string_view type, std::string detail) {
  std::string thread = thread_name();
  Book& b = book();
  MutexLock lock(b.mutex);
  b.counts.findings.push_back({kind, std::string(function), std::string(type), std::move(thread),
                               std::move(detail), b.allowed.contains(kind)});
  if (!ledger_read.load()) {
    write_unread_finding(b.counts.findings.back()); // under the lock: lines never interleave
  }
}

// Notes are only kept for the reader; unlike findings they never go to standard error.
void record(Note kind, std::string_view function, std::string_view type, std::string detail) {
  std::string thread = thread_name();
  Book& b = book();
  MutexLock lock(b.mutex);
  b.counts.notes.push_back(
      {kind, std::string(function), std::string(type), std::move(thread), std::move(detail)});
}

// True when CEF_SIM_REPORT is set and not empty, or when records_kept() is true; the environment
// is read once, records_kept on every call.
bool call_log_kept() {
  // Read once: the environment of a whole-process run is set at its start.
  static const bool for_report = [] {
    const char* path = std::getenv("CEF_SIM_REPORT");
    return path != nullptr && *path != '\0';
  }();
  return for_report || records_kept();
}

namespace {

// Pops the oldest entries until there is room, so the deque never exceeds the limit. The limit is
// chosen on each append, so a drop from 1,000,000 to 10,000 trims the excess on the next entry.
void append_call(std::string name, std::string_view arguments) {
  std::string thread = thread_name();
  Book& b = book();
  MutexLock lock(b.mutex);
  const std::size_t limit = records_kept() ? kMaxCallsKept : kMaxCalls;
  while (b.calls.size() >= limit) {
    b.calls.pop_front();
  }
  b.calls.push_back({win32_sim::next_call_sequence(), std::move(thread), std::move(name),
                     std::string(arguments)});
}

} // namespace

void log_call(std::string_view name, std::string_view arguments) {
  if (call_log_kept()) {
    append_call(std::string(name), arguments);
  }
}

void log_member_call(std::string_view prefix, std::string_view type, std::string_view member,
                     std::string_view arguments) {
  if (!call_log_kept()) {
    return;
  }
  // With prefix "p.", type "T" and member "m" the name is "p.T::m"; the reserve is exactly that
  // length, the 2 being "::".
  std::string name;
  name.reserve(prefix.size() + type.size() + 2 + member.size());
  name.append(prefix).append(type).append("::").append(member);
  append_call(std::move(name), arguments);
}

// Role Other, and any value the switch does not name, gives "other".
std::string thread_name() {
  switch (current_thread_role()) {
  case ThreadRole::Ui:
    return "UI";
  case ThreadRole::Io:
    return "I/O";
  case ThreadRole::MainBeforeInitialize:
    return "main";
  case ThreadRole::Other:
    break;
  }
  return "other";
}

// Marks the ledger read first, so later findings no longer echo. It then bumps the epoch, which
// makes adjustments stamped earlier no-ops, and empties counts, allowances and calls.
void reset_ledger() {
  ledger_read.store(true);
  Book& b = book();
  MutexLock lock(b.mutex);
  ++b.epoch;
  b.counts = {};
  b.allowed.clear();
  b.calls.clear();
}

// %.*s prints exactly what.size() characters, since a string_view need not end in a null.
[[noreturn]] void invariant_failed(std::string_view what) {
  std::fprintf(stderr, "[cef_sim] broken engine invariant: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

// size 0 gives a note and true; size 48 against 56 gives the finding "size 48, expected 56" and
// false; size 56 gives true.
bool record_size_ok(std::size_t size, std::size_t expected, std::string_view function,
                    std::string_view type) {
  if (size == 0) {
    record(Note::RecordSizeZero, function, type, "size 0");
  } else if (size != expected) {
    record(Finding::BadRecordSize, function, type,
           "size " + std::to_string(size) + ", expected " + std::to_string(expected));
    return false;
  }
  return true;
}

// "?" covers a value outside the enumeration.
std::string_view name(Finding finding) {
  switch (finding) {
  case Finding::DoubleRelease:
    return "DoubleRelease";
  case Finding::UseAfterRelease:
    return "UseAfterRelease";
  case Finding::UseAfterShutdown:
    return "UseAfterShutdown";
  case Finding::BeforeApiHash:
    return "BeforeApiHash";
  case Finding::WrongThread:
    return "WrongThread";
  case Finding::BadArgument:
    return "BadArgument";
  case Finding::BadRecordSize:
    return "BadRecordSize";
  case Finding::EmptyRuntimeSlot:
    return "EmptyRuntimeSlot";
  case Finding::StringDoubleFree:
    return "StringDoubleFree";
  case Finding::NestedLoopWork:
    return "NestedLoopWork";
  case Finding::NotImplemented:
    return "NotImplemented";
  case Finding::ShutdownWithOpenBrowsers:
    return "ShutdownWithOpenBrowsers";
  case Finding::Misuse:
    return "Misuse";
  case Finding::EngineException:
    return "EngineException";
  }
  return "?";
}

std::string_view name(Note note) {
  switch (note) {
  case Note::ReleasedAfterShutdown:
    return "ReleasedAfterShutdown";
  case Note::PostRefused:
    return "PostRefused";
  case Note::CallbackAfterCompletion:
    return "CallbackAfterCompletion";
  case Note::RecordSizeZero:
    return "RecordSizeZero";
  case Note::AbandonedRequest:
    return "AbandonedRequest";
  }
  return "?";
}

// Returns a copy taken under the lock, so the caller works on a snapshot while recording goes on.
LedgerBook read_ledger() {
  ledger_read.store(true);
  Book& b = book();
  MutexLock lock(b.mutex);
  return b.counts;
}

// Also marks the ledger read, so findings stop echoing to standard error from here on.
void allow_finding(Finding kind) {
  ledger_read.store(true);
  Book& b = book();
  MutexLock lock(b.mutex);
  b.allowed.insert(kind);
}

// Copies the matching entries in deque order, oldest first; an empty prefix matches every entry.
std::vector<CallEntry> logged_calls(std::string_view prefix) {
  Book& b = book();
  MutexLock lock(b.mutex);
  std::vector<CallEntry> out;
  for (const auto& call : b.calls) {
    if (call.name.starts_with(prefix)) {
      out.push_back(call);
    }
  }
  return out;
}

// Leaves the epoch, counts and read flag as they were.
void clear_call_log() {
  Book& b = book();
  MutexLock lock(b.mutex);
  b.calls.clear();
}

} // namespace cef_engine
