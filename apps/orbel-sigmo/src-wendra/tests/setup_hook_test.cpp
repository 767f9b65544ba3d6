/*
 * Tests setup_hook against fakes. FakeApp records every label asked for and hands out a
 * FakeWebview only for its own label; each FakeWebview appends the scripts it is given to the
 * app's shared Evaluations and can be made to fail. The tests check that only "main" is asked for,
 * that the script runs once there, and that the hook reports ok with no such window or a failed
 * evaluation.
 */
#include "setup_hook.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orbel_sigmo {
namespace {

// Owned by FakeApp and shared by reference with every webview it creates, so the recorded scripts
// outlive each webview.
struct Evaluations {
  std::vector<std::string> scripts;
};

class FakeWebview : public ScriptTarget {
public:
  FakeWebview(Evaluations& log, bool fails) : log_(log), fails_(fails) {}
  sigmo::Result<sigmo::Unit, wendra::RuntimeError>
  run_script_in_webview(std::string script) override {
    // Recorded before the failure check, so a failed attempt still counts.
    log_.scripts.push_back(std::move(script));
    if (fails_)
      return sigmo::Err{wendra::RuntimeError::failed_to_send_message()};
    return sigmo::Unit{};
  }

private:
  Evaluations& log_;
  bool fails_;
};

class FakeApp : public SetupApp {
public:
  FakeApp(std::string label, bool fails) : label_(std::move(label)), fails_(fails) {}
  std::unique_ptr<ScriptTarget> webview_window(std::string_view label) override {
    // The label is recorded even when no window is returned.
    asked.emplace_back(label);
    if (label != label_)
      return nullptr;
    return std::make_unique<FakeWebview>(evaluations, fails_);
  }

  std::vector<std::string> asked;
  Evaluations evaluations;

private:
  std::string label_;
  bool fails_;
};

TEST(SetupHook, EvaluatesTheScriptOnceInWindowMain) {
  FakeApp app("main", /*fails=*/false);
  EXPECT_TRUE(setup_hook("window.x = 1;", app).ok());
  EXPECT_EQ(app.asked, std::vector<std::string>{"main"});
  EXPECT_EQ(app.evaluations.scripts, std::vector<std::string>{"window.x = 1;"});
}

TEST(SetupHook, SucceedsWithoutWindowMainAndWhenTheEvaluationFails) {
  FakeApp without_main("other", false);
  EXPECT_TRUE(setup_hook("window.x = 1;", without_main).ok());
  EXPECT_TRUE(without_main.evaluations.scripts.empty());

  FakeApp failing("main", /*fails=*/true);
  EXPECT_TRUE(setup_hook("window.x = 1;", failing).ok());
  // One failed attempt and no retry.
  EXPECT_EQ(failing.evaluations.scripts.size(), 1u);
}

} // namespace
} // namespace orbel_sigmo
