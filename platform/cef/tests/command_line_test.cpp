/*
 * Tests the engine's command-line object through its C API. Each test gets a fresh object from
 * cef_command_line_create, fills it through init_from_string or the append calls, and compares a
 * snapshot of program, switches and arguments with the expected one. Bad arguments and failed
 * creation go through cef_sim's allow list, failure injection and ledger.
 */
#include "fixture.h"

namespace cef_test {
namespace {

using cef_sim::CommandLineSnapshot;
using Switches = std::vector<std::pair<std::string, std::optional<std::string>>>;
using Arguments = std::vector<std::string>;

class CommandLineTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    line = cef_command_line_create();
    ASSERT_NE(line, nullptr);
  }
  void TearDown() override {
    // A failed ASSERT in SetUp leaves line null, so release only when the object exists.
    if (line != nullptr) {
      line->base.release(&line->base);
    }
    EngineTest::TearDown();
  }
  void init(std::string_view text) {
    EngineString s(text);
    line->init_from_string(line, s.get());
  }
  // value() throws when no snapshot is given, which fails the test.
  CommandLineSnapshot read() { return cef_sim::snapshot(line).value(); }

  cef_command_line_t* line = nullptr;
};

TEST_F(CommandLineTest, InitFromStringSplitsSwitchesAndArguments) {
  struct Case {
    const char* text;
    CommandLineSnapshot expected;
  };
  // "--k==v" splits at the first '=', so the value is "=v". A lone "-" is an argument. The first
  // token is the program even when dashed, and empty text gives an empty program.
  const Case cases[] = {
      {"prog a b", {"prog", {}, {"a", "b"}}},
      {"  prog   a\tb  ", {"prog", {}, {"a", "b"}}},
      {"prog --x=1 -y z", {"prog", Switches{{"x", "1"}, {"y", std::nullopt}}, {"z"}}},
      {"prog --k==v --empty=", {"prog", Switches{{"k", "=v"}, {"empty", ""}}, {}}},
      {"prog - x", {"prog", {}, {"-", "x"}}},
      {"--first-is-program a", {"--first-is-program", {}, {"a"}}},
      {"prog \"a b\" c", {"prog", {}, {"a b", "c"}}},
      {"prog \"say \\\"hi\\\"\" C:\\dir\\x", {"prog", {}, {"say \"hi\"", "C:\\dir\\x"}}},
      {"prog --name=\"a b\" \"\"", {"prog", Switches{{"name", "a b"}}, {""}}},
      {"\"C:\\Program Files\\app.exe\" --type=renderer",
       {"C:\\Program Files\\app.exe", Switches{{"type", "renderer"}}, {}}},
      {"", {"", {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    init(c.text);
    EXPECT_EQ(read(), c.expected);
  }
}

TEST_F(CommandLineTest, InitFromStringReplacesEarlierContent) {
  EngineString name("old");
  line->append_switch(line, name.get());
  init("prog --new");
  // The switch appended before init is gone: init_from_string starts from nothing.
  EXPECT_EQ(read(), (CommandLineSnapshot{"prog", Switches{{"new", std::nullopt}}, {}}));
}

TEST_F(CommandLineTest, AppendsKeepOrderAndDuplicates) {
  init("prog");
  EngineString a("a"), value("v"), arg("plain"), upper("A");
  line->append_switch(line, a.get());
  line->append_switch_with_value(line, a.get(), value.get());
  line->append_argument(line, arg.get());
  line->append_argument(line, arg.get());
  EXPECT_EQ(read(), (CommandLineSnapshot{
                        "prog", Switches{{"a", std::nullopt}, {"a", "v"}}, {"plain", "plain"}}));
  EXPECT_EQ(line->has_switch(line, a.get()), 1);
  // Switch names match case-sensitively: "a" is found, "A" is not.
  EXPECT_EQ(line->has_switch(line, upper.get()), 0);

  cef_string_list_t list = cef_sim::make_string_list({u"kept"});
  line->get_arguments(line, list);
  // The list already held "kept", and the two "plain" arguments are added to it: 1 + 2 = 3.
  EXPECT_EQ(cef_string_list_size(list), 3u);
  cef_string_list_free(list);
}

TEST_F(CommandLineTest, BadSwitchNamesAddNothing) {
  // Allowing the finding keeps it from failing the test; each of the two bad names records one.
  cef_sim::allow(cef_sim::Finding::BadArgument);
  init("prog");
  EngineString empty(""), dashed("--dashed"), value("v");
  line->append_switch(line, empty.get());
  line->append_switch_with_value(line, dashed.get(), value.get());
  EXPECT_EQ(read().switches.size(), 0u);
  EXPECT_EQ(cef_sim::ledger().count(cef_sim::Finding::BadArgument), 2u);
}

TEST_F(CommandLineTest, CreateFailsWhenInjected) {
  cef_sim::fail_command_line_create(2);
  EXPECT_EQ(cef_command_line_create(), nullptr);
  EXPECT_EQ(cef_command_line_create(), nullptr);
  cef_command_line_t* third = cef_command_line_create();
  ASSERT_NE(third, nullptr);
  // Two injected failures fail exactly the first two creates; a release result of 1 shows the
  // third object had a single reference.
  EXPECT_EQ(third->base.release(&third->base), 1);
}

} // namespace
} // namespace cef_test
