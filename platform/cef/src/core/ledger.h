// The engine's book of references, strings, findings, notes and calls. One process-wide record
// behind one mutex; nothing here calls out of the engine, so the mutex is never held across a
// call that can come back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cef_engine {

// A fault of the runtime's (or of the engine's own) that the ledger records.
enum class Finding {
  DoubleRelease,
  UseAfterRelease,
  UseAfterShutdown,
  BeforeApiHash,
  WrongThread,
  BadArgument,
  BadRecordSize,
  EmptyRuntimeSlot,
  StringDoubleFree,
  NestedLoopWork,
  NotImplemented,
  ShutdownWithOpenBrowsers,
  Misuse,
  EngineException, // an exception reached an exported function's barrier
};

// Something worth knowing that is no fault.
enum class Note {
  ReleasedAfterShutdown,
  PostRefused,
  CallbackAfterCompletion,
  RecordSizeZero,
  AbandonedRequest,
};

std::string_view name(Finding finding);
std::string_view name(Note note);

struct FindingEntry {
  Finding kind{};
  std::string function;
  std::string type;
  std::string thread;
  std::string detail;
  bool allowed = false; // its kind was allowed when it was recorded
};

struct NoteEntry {
  Note kind{};
  std::string function;
  std::string type;
  std::string thread;
  std::string detail;
};

// A type name's hash, for lookups by a view of the name: each engine call adjusts some counts.
struct TypeNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};
// Counts by type name, in no order (test control sorts them).
using CountsByType = std::unordered_map<std::string, std::int64_t, TypeNameHash, std::equal_to<>>;

// The counts, findings and notes since the last reset.
struct LedgerBook {
  CountsByType live_objects;        // engine objects, by type
  CountsByType external_references; // the runtime's, by type
  CountsByType held_references;     // the engine's on runtime objects
  std::int64_t live_strings = 0;    // strings, userfree records, lists and multimaps
  std::vector<FindingEntry> findings;
  std::vector<NoteEntry> notes;
};

struct CallEntry {
  std::uint64_t sequence = 0;
  std::string thread;
  std::string name;
  std::string arguments;
};

enum class Counter { LiveObjects, ExternalReferences, HeldReferences, LiveStrings };

// Counts made in an earlier epoch (before the last reset) no longer change the book.
std::uint64_t ledger_epoch();
void adjust(Counter counter, std::string_view type, std::int64_t delta, std::uint64_t epoch);

void record(Finding kind, std::string_view function, std::string_view type, std::string detail);
void record(Note kind, std::string_view function, std::string_view type, std::string detail);

// A C record's `size` as received by `function`: 0 is a note (the record is read as it is),
// another size than `expected` a finding; false only for the finding.
bool record_size_ok(std::size_t size, std::size_t expected, std::string_view function,
                    std::string_view type);

// Whether the call log is kept: only where it is read, by test control (with the records it
// keeps, see control_state.h) and by CEF_SIM_REPORT's call counts. Text made only for an entry is
// made only then.
bool call_log_kept();
// One entry of the call log, with the calling thread; nothing while the log is not kept.
void log_call(std::string_view name, std::string_view arguments = {});
// An entry named "<prefix><type>::<member>", the name made only when the log is kept.
void log_member_call(std::string_view prefix, std::string_view type, std::string_view member,
                     std::string_view arguments = {});
// The calls whose name starts with `prefix`, oldest first.
std::vector<CallEntry> logged_calls(std::string_view prefix);
void clear_call_log();

// A copy of the book. Once read (or reset), findings no longer go to standard error as they
// are recorded: the reader will see them.
LedgerBook read_ledger();
// Findings of this kind are still recorded, as allowed ones.
void allow_finding(Finding kind);

// "UI", "I/O", "main" (before initialisation) or "other".
std::string thread_name();

// Clears findings, notes, allowances, calls and counts, and starts a new epoch.
void reset_ledger();

// A broken invariant of the engine's own: message on standard error, then abort.
[[noreturn]] void invariant_failed(std::string_view what);

} // namespace cef_engine
