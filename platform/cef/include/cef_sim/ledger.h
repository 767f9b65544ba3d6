// Test control's call log and reference ledger. For tests only.
//
// Every function may be called from any thread.
#pragma once

#include "cef_sim/api.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cef_sim {

// ---- call log ----

struct Call {
  std::uint64_t sequence = 0;
  std::string thread; // "UI", "I/O", "main" (before initialisation) or "other"
  std::string name;   // "cef_initialize", "cef_command_line_t::has_switch", "cb cef_app_t::..."
  std::string arguments;
};

// The calls whose name starts with `prefix`, oldest first.
CEF_SIM_API std::vector<Call> calls(std::string_view prefix = {});
CEF_SIM_API void clear_calls();

// ---- ledger ----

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
  // An exception reached an exported function's barrier: it answered its failure value.
  EngineException,
};

enum class Note {
  ReleasedAfterShutdown,
  PostRefused,
  CallbackAfterCompletion,
  RecordSizeZero,
  AbandonedRequest,
};

CEF_SIM_API std::string_view name(Finding finding);
CEF_SIM_API std::string_view name(Note note);

struct FindingRecord {
  Finding kind{};
  std::string function;
  std::string type;
  std::string thread;
  std::string detail;
  bool allowed = false; // its kind was allowed when it was recorded
};

struct NoteRecord {
  Note kind{};
  std::string function;
  std::string type;
  std::string thread;
  std::string detail;
};

struct CEF_SIM_API Ledger {
  std::map<std::string, std::int64_t> live_objects;        // engine objects, by type
  std::map<std::string, std::int64_t> external_references; // the runtime's, by type
  std::map<std::string, std::int64_t> held_references;     // the engine's on runtime objects
  std::int64_t live_strings = 0; // strings, userfree records, lists and multimaps
  std::vector<FindingRecord> findings;
  std::vector<NoteRecord> notes;

  // No finding other than allowed ones.
  bool clean() const;
  // Clean, and every count 0.
  bool zero() const;
  std::size_t count(Finding kind) const;
  std::size_t count(Note kind) const;
  std::string describe() const;
};

CEF_SIM_API Ledger ledger();

struct Mark {
  Ledger at;
};

CEF_SIM_API Mark mark();
// Counts as differences from the mark (zero differences left out), and the findings and notes
// recorded since: `since(m).zero()` says an operation left every count as it was.
CEF_SIM_API Ledger since(const Mark& mark);

// Findings of this kind still get recorded, but no longer make the ledger unclean.
CEF_SIM_API void allow(Finding kind);

} // namespace cef_sim
