/*
 * Checks the simulated engine's bookkeeping through its ledger: counts by type of live objects,
 * held and external references and strings, and findings such as a double release or a call after
 * shutdown. A finding makes the ledger unclean unless the test first allows its kind, while a leak
 * only keeps it from being zero. Mark and since measure a change between two points, clear_slot
 * empties one slot of one object, and the call log records each call's name, arguments, sequence
 * and thread name. Most tests run in EngineTest, so what they create must be released or reset
 * before TearDown.
 */
#include "fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <utility>

namespace cef_test {
namespace {

using cef_sim::Finding;
using cef_sim::Note;
using LedgerTest = EngineTest;

// The engine's answer to one release: 1 when that was the last reference.
int release_line(cef_command_line_t* line) {
  // Returns 1 only for the release that dropped the last reference, 0 for any other.
  return line->base.release(&line->base);
}

TEST_F(LedgerTest, CountsReferencesByTypeUntilTheLastRelease) {
  // A new line holds one reference; the add_ref below makes two, so the ledger shows one live
  // object with two external references.
  cef_command_line_t* line = cef_command_line_create();
  EXPECT_EQ(line->base.has_one_ref(&line->base), 1);
  line->base.add_ref(&line->base);
  EXPECT_EQ(line->base.has_one_ref(&line->base), 0);
  EXPECT_EQ(line->base.has_at_least_one_ref(&line->base), 1);

  cef_sim::Ledger book = cef_sim::ledger();
  EXPECT_EQ(book.live_objects["cef_command_line_t"], 1);
  EXPECT_EQ(book.external_references["cef_command_line_t"], 2);
  EXPECT_FALSE(book.zero());

  EXPECT_EQ(release_line(line), 0);
  // The first release answers 0 and the second 1, leaving nothing for TearDown.
  EXPECT_EQ(release_line(line), 1);
}

TEST_F(LedgerTest, DeadObjectsAreTombstones) {
  cef_sim::allow(Finding::DoubleRelease);
  cef_sim::allow(Finding::UseAfterRelease);
  cef_command_line_t* line = cef_command_line_create();
  // After its last release the object stays as a tombstone, so every later call reaches the engine
  // instead of freed memory.
  ASSERT_EQ(release_line(line), 1);

  // This release is the DoubleRelease; add_ref, has_switch and has_at_least_one_ref below are the
  // three UseAfterRelease findings, each answering 0.
  EXPECT_EQ(release_line(line), 0);
  line->base.add_ref(&line->base);
  EngineString name("x");
  EXPECT_EQ(line->has_switch(line, name.get()), 0);
  EXPECT_EQ(line->base.has_at_least_one_ref(&line->base), 0);

  cef_sim::Ledger book = cef_sim::ledger();
  EXPECT_EQ(book.count(Finding::DoubleRelease), 1u);
  EXPECT_EQ(book.count(Finding::UseAfterRelease), 3u);
  // The double release came first, so it is findings[0].
  EXPECT_EQ(book.findings[0].function, "release");
  EXPECT_EQ(book.findings[0].type, "cef_command_line_t");
  EXPECT_EQ(book.findings[0].thread, "main");
}

TEST_F(LedgerTest, AFindingMakesTheLedgerUncleanUnlessAllowed) {
  cef_command_line_t* line = cef_command_line_create();
  release_line(line);
  // No allow here, so this second release makes the ledger unclean and describe() names the kind.
  release_line(line);
  EXPECT_FALSE(cef_sim::ledger().clean());
  EXPECT_NE(cef_sim::ledger().describe().find("DoubleRelease"), std::string::npos);
  // The reset keeps this intended finding from failing TearDown's zero check.
  cef_sim::reset();
}

// Test control's kinds travel through the engine's own: a kind paired with the wrong engine kind
// would come back under another name.
TEST(LedgerNames, EachKindKeepsItsOwnName) {
  // Each kind is turned into its spelling by cef_sim::name; a kind paired with the wrong engine
  // kind would print another entry's name.
  const std::pair<Finding, std::string_view> findings[] = {
      {Finding::DoubleRelease, "DoubleRelease"},
      {Finding::UseAfterRelease, "UseAfterRelease"},
      {Finding::UseAfterShutdown, "UseAfterShutdown"},
      {Finding::BeforeApiHash, "BeforeApiHash"},
      {Finding::WrongThread, "WrongThread"},
      {Finding::BadArgument, "BadArgument"},
      {Finding::BadRecordSize, "BadRecordSize"},
      {Finding::EmptyRuntimeSlot, "EmptyRuntimeSlot"},
      {Finding::StringDoubleFree, "StringDoubleFree"},
      {Finding::NestedLoopWork, "NestedLoopWork"},
      {Finding::NotImplemented, "NotImplemented"},
      {Finding::ShutdownWithOpenBrowsers, "ShutdownWithOpenBrowsers"},
      {Finding::Misuse, "Misuse"},
      {Finding::EngineException, "EngineException"},
  };
  for (const auto& [kind, spelling] : findings) {
    EXPECT_EQ(cef_sim::name(kind), spelling);
  }
  const std::pair<Note, std::string_view> notes[] = {
      {Note::ReleasedAfterShutdown, "ReleasedAfterShutdown"},
      {Note::PostRefused, "PostRefused"},
      {Note::CallbackAfterCompletion, "CallbackAfterCompletion"},
      {Note::RecordSizeZero, "RecordSizeZero"},
      {Note::AbandonedRequest, "AbandonedRequest"},
  };
  for (const auto& [kind, spelling] : notes) {
    EXPECT_EQ(cef_sim::name(kind), spelling);
  }
}

TEST_F(LedgerTest, LeaksShowByType) {
  cef_command_line_t* line = cef_command_line_create();
  cef_string_userfree_t text = cef_sim::make_userfree(u"x");
  cef_sim::Ledger book = cef_sim::ledger();
  // A leak is no finding: the ledger stays clean, yet is not zero while the line and string are
  // alive.
  EXPECT_TRUE(book.clean());
  EXPECT_FALSE(book.zero());
  EXPECT_EQ(book.live_strings, 2); // the record and its buffer
  // Both are freed so the test itself ends on zero.
  cef_string_userfree_utf16_free(text);
  release_line(line);
}

TEST_F(LedgerTest, MarkAndSinceShowThatCopyAndReleaseLeaveCountsAsTheyWere) {
  cef_command_line_t* line = cef_command_line_create();
  // The mark fixes the counts now; since() gives only the change after it.
  cef_sim::Mark mark = cef_sim::mark();
  line->base.add_ref(&line->base); // a copy
  EXPECT_FALSE(cef_sim::since(mark).zero());
  release_line(line);
  // One add_ref and one release net to zero; the release after this drops the creation's
  // reference.
  EXPECT_TRUE(cef_sim::since(mark).zero()) << cef_sim::since(mark).describe();
  release_line(line);
}

TEST_F(LedgerTest, ResetForgetsObjectsThatStayAlive) {
  cef_command_line_t* line = cef_command_line_create();
  // The reset forgets the still-live line, so the ledger reads zero though the object exists.
  cef_sim::reset();
  EXPECT_TRUE(cef_sim::ledger().zero());
  cef_sim::allow(Finding::UseAfterShutdown);
  release_line(line); // belongs to the engine before the reset; not counted again
  // The late release is only noted; the UseAfterShutdown it brings is allowed above.
  EXPECT_EQ(cef_sim::ledger().count(Note::ReleasedAfterShutdown), 1u);
}

TEST_F(LedgerTest, RuntimeObjectsAreCheckedWhenFirstReceived) {
  cef_sim::allow(Finding::BadRecordSize);
  cef_sim::allow(Finding::EmptyRuntimeSlot);
  TestApp app;
  TestTask wrong_size;
  // A base size of 40 is wrong for cef_task_t and an empty execute slot is the other check; both
  // are recorded when the engine first receives the task.
  wrong_size.api.base.size = 40;
  TestTask empty_slot;
  empty_slot.api.execute = nullptr;
  ASSERT_EQ(initialize(app), 1);

  EXPECT_EQ(cef_post_task(TID_UI, wrong_size.give()), 1);
  EXPECT_EQ(cef_post_task(TID_UI, empty_slot.give()), 1);
  // Both posts are accepted, so the engine holds one reference to each task.
  EXPECT_EQ(cef_sim::ledger().held_references.at("cef_task_t"), 2);
  cef_sim::pump();
  // A wrong size is reported but the task still runs; an empty slot is treated as absent, so that
  // task is released unrun.
  EXPECT_EQ(wrong_size.runs, 1); // still used
  EXPECT_EQ(wrong_size.refs, 0);
  EXPECT_EQ(empty_slot.runs, 0); // an empty slot is absent
  EXPECT_EQ(empty_slot.refs, 0);

  cef_sim::Ledger book = cef_sim::ledger();
  EXPECT_EQ(book.count(Finding::BadRecordSize), 1u);
  ASSERT_EQ(book.count(Finding::EmptyRuntimeSlot), 1u);
  // Shutdown gives back the app's and its handler's references, so both read 0.
  shutdown();
  EXPECT_EQ(app.refs, 0);
  EXPECT_EQ(app.handler.refs, 0);
}

TEST_F(LedgerTest, EngineObjectsAfterShutdown) {
  cef_sim::allow(Finding::UseAfterShutdown);
  TestApp app;
  ASSERT_EQ(initialize(app), 1);
  cef_command_line_t* line = cef_command_line_create();
  shutdown();

  EngineString name("x");
  // has_switch and cef_command_line_create are the two UseAfterShutdown findings; create answers
  // nullptr.
  EXPECT_EQ(line->has_switch(line, name.get()), 0);
  EXPECT_EQ(cef_command_line_create(), nullptr);
  // Release still works on the earlier line, answers 1 and is noted as ReleasedAfterShutdown.
  EXPECT_EQ(release_line(line), 1); // base slots stay usable

  cef_sim::Ledger book = cef_sim::ledger();
  EXPECT_EQ(book.count(Finding::UseAfterShutdown), 2u);
  EXPECT_EQ(book.count(Note::ReleasedAfterShutdown), 1u);
}

TEST_F(LedgerTest, ClearSlotEmptiesOneObjectsSlotOnly) {
  cef_command_line_t* first = cef_command_line_create();
  cef_command_line_t* second = cef_command_line_create();
  // Only the first line's slot is emptied; the second keeps its own.
  EXPECT_TRUE(cef_sim::clear_slot(first, offsetof(cef_command_line_t, has_switch)));
  EXPECT_EQ(first->has_switch, nullptr);
  EXPECT_NE(second->has_switch, nullptr);
  // An offset at the end of the structure, the size field at 0, and a pointer that is not an
  // engine object are each refused.
  EXPECT_FALSE(cef_sim::clear_slot(first, sizeof(cef_command_line_t)));
  EXPECT_FALSE(cef_sim::clear_slot(first, 0)); // the size is no slot
  int not_an_object = 0;
  EXPECT_FALSE(cef_sim::clear_slot(&not_an_object, 8));
  release_line(first);
  release_line(second);
}

TEST_F(LedgerTest, ContextAndCookieFunctionsBeforeInitializeAreMisuseAndReleaseTheirArguments) {
  cef_sim::allow(Finding::Misuse);
  cef_sim::allow(Finding::EmptyRuntimeSlot); // the stand-ins fill no slot
  Counted<cef_request_context_handler_t> handler;
  Counted<cef_completion_callback_t> callback;
  cef_request_context_settings_t settings{};
  settings.size = sizeof settings;
  // Before initialize each call answers nullptr, counts as Misuse and still releases any reference
  // it was given, so both counts return to 0.
  EXPECT_EQ(cef_request_context_create_context(&settings, handler.give()), nullptr);
  EXPECT_EQ(cef_cookie_manager_get_global_manager(callback.give()), nullptr);
  EXPECT_EQ(cef_request_context_get_global_context(), nullptr);
  EXPECT_EQ(handler.refs, 0);
  EXPECT_EQ(callback.refs, 0);
  EXPECT_EQ(cef_sim::ledger().count(Finding::Misuse), 3u);
  EXPECT_EQ(cef_sim::ledger().count(Finding::NotImplemented), 0u);
}

TEST_F(LedgerTest, CallLogNamesFunctionsMethodsAndRuntimeSlots) {
  TestApp app;
  cef_sim::clear_calls();
  ASSERT_EQ(initialize(app), 1);
  std::vector<std::string> names;
  // The prefix selects only runtime callbacks on cef_app_t, in call order.
  auto app_calls = cef_sim::calls("cb cef_app_t::");
  for (const auto& call : app_calls) {
    names.push_back(call.name);
  }
  // The first call comes before initialisation on the main thread, the last on the UI thread.
  EXPECT_EQ(app_calls.front().thread, "main"); // before initialisation
  EXPECT_EQ(app_calls.back().thread, "UI");
  EXPECT_EQ(names, (std::vector<std::string>{"cb cef_app_t::on_before_command_line_processing",
                                             "cb cef_app_t::on_register_custom_schemes",
                                             "cb cef_app_t::get_browser_process_handler",
                                             "cb cef_app_t::get_resource_bundle_handler"}));
  auto appends = cef_sim::calls("cef_command_line_t::append_switch");
  ASSERT_EQ(appends.size(), 1u);
  // Arguments are logged as text, the string quoted.
  EXPECT_EQ(appends[0].arguments, "\"from-app\"");
  auto ready = cef_sim::calls("cb cef_browser_process_handler_t::on_context_initialized");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].thread, "UI");
  // Sequence numbers prove the app's switch was added before the context was reported ready.
  EXPECT_LT(appends[0].sequence, ready[0].sequence);
  shutdown();
}

// The call log is one of the records only tests read: a process that keeps none (a long
// application run) spends nothing on it.
TEST_F(LedgerTest, CallLogIsKeptOnlyWithTheRecords) {
  // With records off nothing is logged; turned back on, one creation and one release give exactly
  // two calls.
  cef_sim::keep_records(false);
  cef_sim::clear_calls();
  release_line(cef_command_line_create());
  EXPECT_TRUE(cef_sim::calls().empty());
  cef_sim::keep_records(true);
  release_line(cef_command_line_create());
  EXPECT_EQ(cef_sim::calls().size(), 2u); // the creation and the release
}

// The engine keeps each thread's id once asked; a forked child's thread is another thread, so
// its calls before initialisation are still the main thread's, not a stranger's.
TEST_F(LedgerTest, AForkedChildsMainThreadIsItsOwn) {
  // This call makes the engine learn the parent's thread id before the fork.
  cef_command_line_t* line = cef_command_line_create(); // the parent's id is known now
  release_line(line);
  ASSERT_EQ(cef_sim::calls("cef_command_line_create").back().thread, "main");
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // In the child the remembered id is another thread's, yet its first call is still named main;
  // _exit reports the result without running the parent's test machinery again.
  if (child == 0) {
    cef_sim::clear_calls();
    release_line(cef_command_line_create());
    auto created = cef_sim::calls("cef_command_line_create");
    _exit(created.size() == 1 && created[0].thread == "main" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's call was not on main";
}

} // namespace
} // namespace cef_test
