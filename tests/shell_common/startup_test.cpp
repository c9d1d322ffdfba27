// Start-up's order and outcomes, with steps that only note what they were
// asked to do.

#include "shell_common/startup.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "net/http_server.hpp"
#include "shell_common/texts.hpp"

namespace lumetra {
namespace {

class NotedSteps : public StartupSteps {
 public:
  NotedSteps(bool bind_fails, std::optional<std::string> log_failure)
      : bind_fails_(bind_fails), log_failure_(std::move(log_failure)) {}

  void StartRelay() override {
    noted.push_back("start relay");
    if (bind_fails_) throw net::BindError("Could not bind socket: in use");
  }
  void ShowServerStatus() override { noted.push_back("show status"); }
  std::optional<std::string> CreateLogFileIfMissing() override {
    noted.push_back("create log");
    return log_failure_;
  }
  void ShowErrorBox(const std::string& text) override { noted.push_back("box: " + text); }
  void ShowWindowNormal() override { noted.push_back("show window"); }
  void HideToTray() override { noted.push_back("tray"); }

  std::vector<std::string> noted;

 private:
  const bool bind_fails_;
  const std::optional<std::string> log_failure_;
};

TEST(StartupTest, StepsRunInOrderAndStopWhereStartUpCannotGoOn) {
  const std::string bind_box = std::string("box: ") + texts::kBindErrorText;
  const struct {
    const char* name;
    bool bind_fails;
    std::optional<std::string> log_failure;
    StartupOutcome outcome;
    std::vector<std::string> noted;
  } cases[] = {
      {"normal", false, std::nullopt, StartupOutcome::kInTray, {"start relay", "show status", "create log", "tray"}},
      // The server stays on and the window in view; the tray is never reached.
      {"log.txt cannot be made",
       false,
       "File access denied",
       StartupOutcome::kWindowShown,
       {"start relay", "show status", "create log", "box: File access denied", "show window"}},
      // Nothing after the box: no status, no log file, no window.
      {"port taken", true, std::nullopt, StartupOutcome::kServerNotBound, {"start relay", bind_box}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotedSteps steps(c.bind_fails, c.log_failure);
    EXPECT_EQ(RunStartup(steps), c.outcome);
    EXPECT_EQ(steps.noted, c.noted);
  }
}

// Any other fault is not a bind error: it is not turned into the bind box.
TEST(StartupTest, OnlyABindErrorBecomesTheBindBox) {
  class Failing : public NotedSteps {
   public:
    Failing() : NotedSteps(false, std::nullopt) {}
    void StartRelay() override { throw std::runtime_error("no thread to spare"); }
  } steps;
  EXPECT_THROW(RunStartup(steps), std::runtime_error);
  EXPECT_TRUE(steps.noted.empty());
}

}  // namespace
}  // namespace lumetra
