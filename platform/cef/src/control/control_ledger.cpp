// Test control's ledger and call log: the engine's book, in test control's types.
#include "cef_sim/ledger.h"
#include "control/enum_pairs.h"
#include "core/ledger.h"

#include <sstream>

namespace cef_sim {

using namespace cef_engine;

namespace {

// Fourteen pairs linking each engine finding kind listed here to test control's kind of the same
// name; name, ledger and allow look kinds up in this table through to_engine and to_control.
constexpr EnumPairs<cef_engine::Finding, Finding, 14> finding_kinds{{{
    {cef_engine::Finding::DoubleRelease, Finding::DoubleRelease},
    {cef_engine::Finding::UseAfterRelease, Finding::UseAfterRelease},
    {cef_engine::Finding::UseAfterShutdown, Finding::UseAfterShutdown},
    {cef_engine::Finding::BeforeApiHash, Finding::BeforeApiHash},
    {cef_engine::Finding::WrongThread, Finding::WrongThread},
    {cef_engine::Finding::BadArgument, Finding::BadArgument},
    {cef_engine::Finding::BadRecordSize, Finding::BadRecordSize},
    {cef_engine::Finding::EmptyRuntimeSlot, Finding::EmptyRuntimeSlot},
    {cef_engine::Finding::StringDoubleFree, Finding::StringDoubleFree},
    {cef_engine::Finding::NestedLoopWork, Finding::NestedLoopWork},
    {cef_engine::Finding::NotImplemented, Finding::NotImplemented},
    {cef_engine::Finding::ShutdownWithOpenBrowsers, Finding::ShutdownWithOpenBrowsers},
    {cef_engine::Finding::Misuse, Finding::Misuse},
    {cef_engine::Finding::EngineException, Finding::EngineException},
}}};

// Five pairs that do the same for notes; name and ledger translate note kinds only through this
// table.
constexpr EnumPairs<cef_engine::Note, Note, 5> note_kinds{{{
    {cef_engine::Note::ReleasedAfterShutdown, Note::ReleasedAfterShutdown},
    {cef_engine::Note::PostRefused, Note::PostRefused},
    {cef_engine::Note::CallbackAfterCompletion, Note::CallbackAfterCompletion},
    {cef_engine::Note::RecordSizeZero, Note::RecordSizeZero},
    {cef_engine::Note::AbandonedRequest, Note::AbandonedRequest},
}}};

} // namespace

// The kind is turned back into the engine's kind, so test control prints the same name the engine
// itself uses.
std::string_view name(Finding finding) {
  return cef_engine::name(finding_kinds.to_engine(finding));
}

std::string_view name(Note note) {
  return cef_engine::name(note_kinds.to_engine(note));
}

// A ledger is clean when every finding is allowed, so an empty findings list is clean. Notes and
// live counts play no part here.
bool Ledger::clean() const {
  for (const auto& finding : findings) {
    if (!finding.allowed) {
      return false;
    }
  }
  return true;
}

// Stricter than clean: each count map must be empty, not merely hold zero values, and live_strings
// must be exactly 0.
bool Ledger::zero() const {
  return clean() && live_objects.empty() && external_references.empty() &&
         held_references.empty() && live_strings == 0;
}

// Allowed findings are counted too. The comparison adds 1 for a match and 0 otherwise.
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

// std::map keeps types in key order, so two ledgers with the same counts print the same lines.
void describe_counts(std::ostringstream& out, std::string_view title,
                     const std::map<std::string, std::int64_t>& counts) {
  for (const auto& [type, n] : counts) {
    out << "  " << title << " " << type << ": " << n << "\n";
  }
}

} // namespace

std::string Ledger::describe() const {
  std::ostringstream out;
  // Zero takes precedence over clean, and anything that is not clean prints as FINDINGS.
  out << "ledger: " << (zero() ? "zero" : clean() ? "clean" : "FINDINGS") << "\n";
  describe_counts(out, "live object", live_objects);
  describe_counts(out, "external reference", external_references);
  describe_counts(out, "held reference", held_references);
  // Printed only when nonzero. In a ledger built by since this can be negative.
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

// Takes one snapshot of the engine's book and copies its per-type counts into sorted maps. Because
// book is a local value, its strings can be moved into the new entries. Findings and notes keep
// the engine's order, which since depends on.
Ledger ledger() {
  LedgerBook book = read_ledger();
  auto counts = [](const CountsByType& by_type) {
    return std::map<std::string, std::int64_t>(by_type.begin(), by_type.end());
  };
  // The two empty braces are the findings and notes, which the loops below fill.
  Ledger out{counts(book.live_objects),
             counts(book.external_references),
             counts(book.held_references),
             book.live_strings,
             {},
             {}};
  for (FindingEntry& f : book.findings) {
    out.findings.push_back({finding_kinds.to_control(f.kind), std::move(f.function),
                            std::move(f.type), std::move(f.thread), std::move(f.detail),
                            f.allowed});
  }
  for (NoteEntry& n : book.notes) {
    out.notes.push_back({note_kinds.to_control(n.kind), std::move(n.function), std::move(n.type),
                         std::move(n.thread), std::move(n.detail)});
  }
  return out;
}

// A mark is a full snapshot; since compares a later snapshot against it.
Mark mark() {
  return {ledger()};
}

namespace {

// Subtracts per type and keeps only nonzero results. A type found only in then comes out negative.
// For example, now {A:3, B:1} and then {A:3, C:2} give {B:1, C:-2}.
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

// Counts become differences from the mark. Findings and notes become the entries past the mark's
// list length, assuming the lists only grew. If now holds fewer entries than the mark, no findings
// or notes are returned.
Ledger since(const Mark& mark) {
  Ledger now = ledger();
  Ledger out;
  out.live_objects = difference(now.live_objects, mark.at.live_objects);
  out.external_references = difference(now.external_references, mark.at.external_references);
  out.held_references = difference(now.held_references, mark.at.held_references);
  // Negative when more strings were freed than made since the mark.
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
  allow_finding(finding_kinds.to_engine(kind));
}

// Each entry logged_calls returns for this prefix becomes a Call with its sequence, thread, name
// and arguments, in the order returned.
std::vector<Call> calls(std::string_view prefix) {
  std::vector<Call> out;
  for (CallEntry& call : logged_calls(prefix)) {
    out.push_back(
        {call.sequence, std::move(call.thread), std::move(call.name), std::move(call.arguments)});
  }
  return out;
}

void clear_calls() {
  clear_call_log();
}

} // namespace cef_sim
