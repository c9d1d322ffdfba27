// What the window does, whatever draws it: a back end that notes each call
// and keeps its memos as plain text, with the line ends of either platform.

#include "shell_common/status_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shell_common/texts.hpp"
#include "support/queue_lines_script.hpp"
#include "support/recording_failures.hpp"

namespace lumetra {
namespace {

// The UI thread is the test's own: posted steps wait until the test runs them.
class StepByStepUiThread : public UiThread {
 public:
  void RunAndWait(std::function<void()> step) override { step(); }
  void Post(std::function<void()> step) override { posted_.push_back(std::move(step)); }
  void PostAfter(std::chrono::milliseconds, std::function<void()> step) override { Post(std::move(step)); }
  void RunPosted() {
    for (std::vector<std::function<void()>> steps = std::exchange(posted_, {}); auto& step : steps) step();
  }

 private:
  std::vector<std::function<void()>> posted_;
};

class NotingBackEnd : public WindowBackEnd {
 public:
  explicit NotingBackEnd(std::string line_end) : line_end_(std::move(line_end)) {}

  void SetLabelText(const layout::Control& label, const std::string& text) override {
    Note(std::string(label.name) + " = " + text);
  }
  void EmptyMemo(const layout::Control& memo) override {
    memos[memo.name].clear();
    Note(std::string("empty ") + memo.name);
  }
  std::string_view MemoLineEnd() const override { return line_end_; }
  size_t MemoLength(const layout::Control& memo) override { return memos[memo.name].size(); }
  size_t MemoLineStart(const layout::Control& memo, size_t line) override {
    const std::string& text = memos[memo.name];
    size_t start = 0;
    for (; line > 0; --line) start = text.find(line_end_, start) + line_end_.size();
    return start;
  }
  void ReplaceInMemo(const layout::Control& memo, size_t from, size_t to, const std::string& text) override {
    if (!in_edit_) throw std::logic_error("a memo changed outside an edit");
    memos[memo.name].replace(from, to - from, text);
  }
  void BeginMemoEdit(const layout::Control&) override { in_edit_ = true; }
  void EndMemoEdit(const layout::Control&) override { in_edit_ = false; }
  void ShowWindowAtNormalSize() override { Note("show normal"); }
  void RestoreWindowInFront() override {
    minimised = false;
    Note("restore in front");
  }
  void HideWindow() override { Note("hide"); }
  void MinimiseWindow() override { Note("minimise"); }
  bool WindowMinimised() const override { return minimised; }
  void CloseWindow() override { Note("close"); }
  bool ShowTrayIcon() override {
    Note(tray_available ? "tray icon" : "no tray");
    return tray_available;
  }
  void HideTrayIcon() override { Note("no tray icon"); }
  void SetTrayTip(const std::string& text) override { Note("tip = " + text); }
  void ShowErrorDialog(const std::string& title, const std::string& text) override {
    Note("error box " + title + ": " + text);
  }
  void ShowMessageDialog(const std::string& title, const std::string& text) override {
    Note("message box " + title + ": " + text);
  }

  std::vector<std::string> Taken() { return std::exchange(noted_, {}); }

  bool tray_available = true;
  bool minimised = false;
  std::map<std::string, std::string> memos;

 private:
  void Note(std::string call) { noted_.push_back(std::move(call)); }

  const std::string line_end_;
  std::vector<std::string> noted_;
  bool in_edit_ = false;
};

// Failed downloads go to the recorded failures here, never to these.
class NoFiles : public FailureBackEnd {
 public:
  std::optional<std::string> CreateLogFile() override { return std::nullopt; }
  LogEntryOutcome AppendLogEntry(const std::string&) override { throw std::logic_error("no log here"); }
  std::string LogPathText() const override { return "log.txt"; }
  void LaunchFreshCopy(const std::function<void(const std::string&)>&) override {
    throw std::logic_error("no restart here");
  }
};

class StatusWindowTest : public ::testing::Test {
 protected:
  explicit StatusWindowTest(std::string line_end = "\n") : back_end_(std::move(line_end)) {}

  RelayConfig Relay() const {
    RelayConfig config;
    config.address = "127.0.0.1";
    config.upstream_base = "http://127.0.0.1:1";
    return config;
  }

  StepByStepUiThread ui_;
  NotingBackEnd back_end_;
  testing::RecordingFailures failures_;
  NoFiles files_;
  ProgramRelay relay_{Relay(), files_, &failures_};
  StatusWindow window_{back_end_, ui_, relay_};
};

// The relay serves before the window is built: what it has for the window
// meanwhile is held, shown in the order it came once the window attaches at
// start-up, and shown nowhere once the window has gone.
TEST_F(StatusWindowTest, WhatTheRelayPostsBeforeTheWindowComesShowsOnceItDoes) {
  LateWindow& late = relay_.Window();
  relay_.Start();
  late.Post([&late] { late.ShowBufferCount(5); });
  late.Post([&late] { late.ShowActiveDownloads(1); });
  ui_.RunPosted();
  EXPECT_EQ(back_end_.Taken(), std::vector<std::string>{}) << "no window yet";

  ASSERT_EQ(window_.FormCreate(), StartupOutcome::kInTray);
  EXPECT_EQ(back_end_.Taken(),
            (std::vector<std::string>{std::string("Label4 = ") + texts::kServerOn, "tray icon", "hide"}));
  late.Post([&late] { late.ShowBufferCount(6); });
  ui_.RunPosted();
  // The start's own refresh (the buffer emptied) first, then the rest in order.
  EXPECT_EQ(back_end_.Taken(), (std::vector<std::string>{"Label5 = 0", "tip = 0", "Label7 = 0", "Label7 = 5",
                                                         "Label5 = 1", "tip = 1", "Label7 = 6"}));

  late.Post([&late] { late.ShowBufferCount(7); });
  late.Detach();
  ui_.RunPosted();
  late.Post([&late] { late.ShowBufferCount(8); });
  ui_.RunPosted();
  EXPECT_EQ(back_end_.Taken(), std::vector<std::string>{});
}

// Every button and menu item of the tables does what its row says.
TEST_F(StatusWindowTest, ClicksOfTheTablesReachTheWindow) {
  std::map<std::string, std::vector<std::string>> clicked;
  for (const layout::Control& control : layout::kForm1Controls) {
    if (control.kind != layout::ControlKind::kButton) continue;
    window_.Command(control.click);
    clicked[control.name] = back_end_.Taken();
  }
  for (const layout::MenuItem& item : layout::kPopupMenu1Items) {
    window_.Command(item.click);
    clicked[item.name] = back_end_.Taken();
  }
  const std::map<std::string, std::vector<std::string>> expected = {
      {"Button1", {"close"}},
      {"Button2", {"empty Memo2"}},
      {"N1", {"close"}},
  };
  EXPECT_EQ(clicked, expected);
}

TEST_F(StatusWindowTest, CountsShowInTheirLabelsAndTheDownloadsInTheTrayTip) {
  window_.ShowServerStatus();
  window_.ShowActiveDownloads(3);
  window_.ShowBufferCount(17);
  const std::vector<std::string> expected = {std::string("Label4 = ") + texts::kServerOff, "Label5 = 3", "tip = 3",
                                             "Label7 = 17"};
  EXPECT_EQ(back_end_.Taken(), expected);
}

// The tray when there is one, else minimised: a hidden window without a tray
// icon could never be reached again. A minimise hides the window only if it
// is still minimised once the change is through.
TEST_F(StatusWindowTest, TheWindowGoesToTheTrayOnlyWhereItCanComeBack) {
  const struct {
    const char* name;
    bool tray_available;
    bool restored_meanwhile;
    std::vector<std::string> after_minimise;
  } cases[] = {
      {"with a tray", true, false, {"tray icon", "hide"}},
      {"without a tray", false, false, {"no tray", "minimise"}},
      {"restored before the step ran", true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    back_end_.tray_available = c.tray_available;
    back_end_.minimised = true;
    window_.WindowWasMinimised();
    EXPECT_EQ(back_end_.Taken(), std::vector<std::string>{}) << "nothing happens inside the state change";
    if (c.restored_meanwhile) back_end_.minimised = false;
    ui_.RunPosted();
    EXPECT_EQ(back_end_.Taken(), c.after_minimise);
  }
  window_.RestoreFromTray();
  EXPECT_EQ(back_end_.Taken(), (std::vector<std::string>{"restore in front", "no tray icon"}));
}

class QueueBoxTest : public StatusWindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
  QueueBoxTest() : StatusWindowTest(GetParam()) {}
};

// Memo1 follows the queue change by change, its lines joined by the line end
// of the platform's control.
TEST_P(QueueBoxTest, Memo1ShowsTheQueueAfterEveryChange) {
  int step = 0;
  for (const testing::QueueLinesStep& next : testing::QueueLinesScript(1216, 400)) {
    window_.ChangePendingQueue(next.change);
    std::string shown;
    for (size_t i = 0; i < next.lines_after.size(); ++i) shown += (i == 0 ? "" : GetParam()) + next.lines_after[i];
    ASSERT_EQ(back_end_.memos["Memo1"], shown) << "after step " << step;
    ++step;
  }
}

INSTANTIATE_TEST_SUITE_P(LineEnds, QueueBoxTest, ::testing::Values("\n", "\r\n"));

}  // namespace
}  // namespace lumetra
