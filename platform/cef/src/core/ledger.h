// The engine's book of references, strings, findings, notes and calls. One process-wide record
// behind one mutex; nothing here calls out of the engine, so the mutex is never held across a
// call that can come back.
#pragma once

#include "cef_sim/ledger.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cef_engine {

using cef_sim::Finding;
using cef_sim::Note;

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

// One entry of the call log, with the calling thread.
void log_call(std::string_view name, std::string arguments = {});

// "UI", "I/O", "main" (before initialisation) or "other".
std::string thread_name();

// Clears findings, notes, allowances, calls and counts, and starts a new epoch.
void reset_ledger();

// A broken invariant of the engine's own: message on standard error, then abort.
[[noreturn]] void invariant_failed(std::string_view what);

} // namespace cef_engine
