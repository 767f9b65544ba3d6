#include "lib/result.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>

namespace sigmo {
namespace {

Result<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9')
    return Err{std::string("not a digit: ") + c};
  return c - '0';
}

Result<int, std::string> add_digits(char a, char b) {
  const int x = SIGMO_TRY(parse_digit(a));
  const int y = SIGMO_TRY(parse_digit(b));
  return x + y;
}

Result<void, std::string> check_digit(char c) {
  SIGMO_TRY(parse_digit(c));
  return {};
}

Result<void, std::string> check_both(char a, char b) {
  SIGMO_TRY(check_digit(a));
  SIGMO_TRY(check_digit(b));
  return {};
}

TEST(Result, HoldsValueOrError) {
  const Result<int, std::string> good = 7;
  const Result<int, std::string> bad = Err{"broken"}; // converts the error type
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 7);
  EXPECT_EQ(*good, 7);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), "broken");
  EXPECT_EQ(bad.value_or(-1), -1);
  EXPECT_EQ(good.value_or(-1), 7);
  EXPECT_NE(good, bad);
  EXPECT_EQ(good, (Result<int, std::string>(7)));
}

TEST(Result, SameTypeForValueAndErrorStaysApart) {
  const Result<std::string, std::string> value = std::string("v");
  const Result<std::string, std::string> error = Err{std::string("e")};
  EXPECT_TRUE(value.ok());
  EXPECT_FALSE(error.ok());
  EXPECT_NE(value, error);
}

TEST(Result, ErrIsAnErrorEvenForValueTypesThatTakeAnything) {
  const Result<std::any, std::string> result = Err{"refused"};
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "refused");
}

TEST(Result, TryPropagatesTheFirstError) {
  EXPECT_EQ(add_digits('2', '3'), (Result<int, std::string>(5)));
  EXPECT_EQ(add_digits('x', 'y').error(), "not a digit: x");
  EXPECT_EQ(add_digits('2', 'y').error(), "not a digit: y");
  EXPECT_TRUE(check_both('1', '2').ok());
  EXPECT_EQ(check_both('1', '?').error(), "not a digit: ?");
}

TEST(Result, TryMovesOutMoveOnlyValues) {
  const auto make = [](bool ok) -> Result<std::unique_ptr<std::string>, int> {
    if (!ok)
      return Err{42};
    return std::make_unique<std::string>("owned");
  };
  const auto use = [&](bool ok) -> Result<std::string, int> {
    std::unique_ptr<std::string> taken = SIGMO_TRY(make(ok));
    return *taken;
  };
  EXPECT_EQ(use(true).value(), "owned");
  EXPECT_EQ(use(false).error(), 42);
}

TEST(ResultDeathTest, AskingForTheWrongSideIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Result<int, std::string> bad = Err{"broken"};
  const Result<int, std::string> good = 1;
  const Result<void, std::string> done;
  // The report names the caller's line, not the header's.
  EXPECT_EXIT(static_cast<void>(bad.value()), testing::ExitedWithCode(101),
              "result_test.cpp:[0-9]+.*an error where a value was expected");
  EXPECT_EXIT(static_cast<void>(good.error()), testing::ExitedWithCode(101),
              "a value where an error was expected");
  EXPECT_EXIT(static_cast<void>(done.error()), testing::ExitedWithCode(101),
              "success where an error was expected");
}

} // namespace
} // namespace sigmo
