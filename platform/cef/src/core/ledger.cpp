#include "core/ledger.h"

#include "core/control_state.h"
#include "core/engine.h"

#include <win32_sim/control.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>

namespace cef_engine {
namespace {

// The call log keeps the newest entries only, so a long-running loop cannot exhaust memory:
// many while test control keeps records, few otherwise.
constexpr std::size_t kMaxCallsKept = 1'000'000;
constexpr std::size_t kMaxCalls = 10'000;

struct Book {
  std::mutex mutex;
  std::uint64_t epoch = 1;
  cef_sim::Ledger counts;
  std::set<Finding> allowed;
  std::deque<cef_sim::Call> calls;
};

Book& book() {
  static Book* instance = new Book; // never destroyed: threads may log while the process exits
  return *instance;
}

// Until test control reads or resets the ledger, nobody would see a finding: each goes to
// standard error as it happens, so a fault in a whole-process run or the application shows.
std::atomic<bool> ledger_read{false};

void write_unread_finding(const cef_sim::FindingRecord& f) {
  std::fprintf(stderr, "cef_sim: %s in %s [%s] on %s: %s\n",
               std::string(cef_sim::name(f.kind)).c_str(), f.function.c_str(), f.type.c_str(),
               f.thread.c_str(), f.detail.c_str());
}

std::map<std::string, std::int64_t>& counter_map(cef_sim::Ledger& ledger, Counter counter) {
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

std::uint64_t ledger_epoch() {
  std::lock_guard lock(book().mutex);
  return book().epoch;
}

void adjust(Counter counter, std::string_view type, std::int64_t delta, std::uint64_t epoch) {
  Book& b = book();
  std::lock_guard lock(b.mutex);
  if (epoch != b.epoch) {
    return;
  }
  if (counter == Counter::LiveStrings) {
    b.counts.live_strings += delta;
    return;
  }
  auto& map = counter_map(b.counts, counter);
  auto it = map.try_emplace(std::string(type), 0).first;
  it->second += delta;
  if (it->second == 0) {
    map.erase(it);
  }
}

void record(Finding kind, std::string_view function, std::string_view type, std::string detail) {
  std::string thread = thread_name();
  Book& b = book();
  std::lock_guard lock(b.mutex);
  b.counts.findings.push_back({kind, std::string(function), std::string(type), std::move(thread),
                               std::move(detail), b.allowed.contains(kind)});
  if (!ledger_read.load()) {
    write_unread_finding(b.counts.findings.back()); // under the lock: lines never interleave
  }
}

void record(Note kind, std::string_view function, std::string_view type, std::string detail) {
  std::string thread = thread_name();
  Book& b = book();
  std::lock_guard lock(b.mutex);
  b.counts.notes.push_back(
      {kind, std::string(function), std::string(type), std::move(thread), std::move(detail)});
}

void log_call(std::string_view name, std::string arguments) {
  std::string thread = thread_name();
  Book& b = book();
  std::lock_guard lock(b.mutex);
  const std::size_t limit = records_kept() ? kMaxCallsKept : kMaxCalls;
  while (b.calls.size() >= limit) {
    b.calls.pop_front();
  }
  b.calls.push_back({win32_sim::next_call_sequence(), std::move(thread), std::string(name),
                     std::move(arguments)});
}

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

void reset_ledger() {
  ledger_read.store(true);
  Book& b = book();
  std::lock_guard lock(b.mutex);
  ++b.epoch;
  b.counts = {};
  b.allowed.clear();
  b.calls.clear();
}

[[noreturn]] void invariant_failed(std::string_view what) {
  std::fprintf(stderr, "[cef_sim] broken engine invariant: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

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

} // namespace cef_engine

namespace cef_sim {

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

bool Ledger::clean() const {
  for (const auto& finding : findings) {
    if (!finding.allowed) {
      return false;
    }
  }
  return true;
}

bool Ledger::zero() const {
  return clean() && live_objects.empty() && external_references.empty() &&
         held_references.empty() && live_strings == 0;
}

std::size_t Ledger::count(Finding kind) const {
  std::size_t n = 0;
  for (const auto& finding : findings) {
    n += finding.kind == kind;
  }
  return n;
}

std::size_t Ledger::count(Note kind) const {
  std::size_t n = 0;
  for (const auto& note : notes) {
    n += note.kind == kind;
  }
  return n;
}

namespace {

void describe_counts(std::ostringstream& out, std::string_view title,
                     const std::map<std::string, std::int64_t>& counts) {
  for (const auto& [type, n] : counts) {
    out << "  " << title << " " << type << ": " << n << "\n";
  }
}

} // namespace

std::string Ledger::describe() const {
  std::ostringstream out;
  out << "ledger: " << (zero() ? "zero" : clean() ? "clean" : "FINDINGS") << "\n";
  describe_counts(out, "live object", live_objects);
  describe_counts(out, "external reference", external_references);
  describe_counts(out, "held reference", held_references);
  if (live_strings != 0) {
    out << "  live strings: " << live_strings << "\n";
  }
  for (const auto& f : findings) {
    out << "  finding " << name(f.kind) << (f.allowed ? " (allowed)" : "") << " in " << f.function
        << " [" << f.type << "] on " << f.thread << ": " << f.detail << "\n";
  }
  for (const auto& n : notes) {
    out << "  note " << name(n.kind) << " in " << n.function << " [" << n.type << "] on "
        << n.thread << ": " << n.detail << "\n";
  }
  return out.str();
}

Ledger ledger() {
  cef_engine::ledger_read.store(true);
  auto& b = cef_engine::book();
  std::lock_guard lock(b.mutex);
  return b.counts;
}

Mark mark() {
  return {ledger()};
}

namespace {

std::map<std::string, std::int64_t> difference(const std::map<std::string, std::int64_t>& now,
                                               const std::map<std::string, std::int64_t>& then) {
  std::map<std::string, std::int64_t> out = now;
  for (const auto& [type, n] : then) {
    out[type] -= n;
  }
  std::erase_if(out, [](const auto& entry) { return entry.second == 0; });
  return out;
}

} // namespace

Ledger since(const Mark& mark) {
  Ledger now = ledger();
  Ledger out;
  out.live_objects = difference(now.live_objects, mark.at.live_objects);
  out.external_references = difference(now.external_references, mark.at.external_references);
  out.held_references = difference(now.held_references, mark.at.held_references);
  out.live_strings = now.live_strings - mark.at.live_strings;
  if (now.findings.size() >= mark.at.findings.size()) {
    out.findings.assign(now.findings.begin() + mark.at.findings.size(), now.findings.end());
  }
  if (now.notes.size() >= mark.at.notes.size()) {
    out.notes.assign(now.notes.begin() + mark.at.notes.size(), now.notes.end());
  }
  return out;
}

void allow(Finding kind) {
  cef_engine::ledger_read.store(true);
  auto& b = cef_engine::book();
  std::lock_guard lock(b.mutex);
  b.allowed.insert(kind);
}

std::vector<Call> calls(std::string_view prefix) {
  auto& b = cef_engine::book();
  std::lock_guard lock(b.mutex);
  std::vector<Call> out;
  for (const auto& call : b.calls) {
    if (call.name.starts_with(prefix)) {
      out.push_back(call);
    }
  }
  return out;
}

void clear_calls() {
  auto& b = cef_engine::book();
  std::lock_guard lock(b.mutex);
  b.calls.clear();
}

} // namespace cef_sim
