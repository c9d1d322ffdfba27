/*
 * Carries the relay's figures, start-up's steps and the user's commands to the platform's back
 * end. FormCreate attaches the window to the relay's LateWindow, which hands over the steps held
 * so far, then runs start-up with this object as its steps; the destructor detaches it.
 * queue_lines_ counts the queue box's lines and must change with each edit made there.
 */
#include "shell_common/status_window.hpp"

#include "shell_common/texts.hpp"

namespace lumetra {

StatusWindow::StatusWindow(WindowBackEnd& back_end, UiThread& ui, ProgramRelay& relay)
    : back_end_(back_end), ui_(ui), relay_(relay) {}

StatusWindow::~StatusWindow() { relay_.Window().Detach(); }

StatusWindow::StartupOutcome StatusWindow::FormCreate() {
  relay_.Window().Attach(ui_, *this);
  return RunStartup(*this);
}

void StatusWindow::ShowServerStatus() {
  back_end_.SetLabelText(server_status_, ServerActive() ? texts::kServerOn : texts::kServerOff);
}

void StatusWindow::TellUser(const std::string& text) { back_end_.ShowMessageDialog(texts::kWindowCaption, text); }

void StatusWindow::ShowActiveDownloads(int active_downloads) {
  const std::string text = std::to_string(active_downloads);
  back_end_.SetLabelText(download_count_, text);
  back_end_.SetTrayTip(text);  // the bare number, no words
}

void StatusWindow::ShowBufferCount(int buffer_count) {
  back_end_.SetLabelText(buffer_count_, std::to_string(buffer_count));
}

// Only the lines that went and came are touched: the control never copies or
// lays out the rest of its text again.
void StatusWindow::ChangePendingQueue(const QueueLinesChange& change) {
  const size_t line_end = back_end_.MemoLineEnd().size();
  back_end_.BeginMemoEdit(queue_box_);
  for (auto run = change.removed.rbegin(); run != change.removed.rend(); ++run) {
    // The memo's length and queue_lines_ are read afresh for each run, since the removal before it
    // changed both.
    const TextSpan span = SpanOfRun(*run, queue_lines_, line_end, back_end_.MemoLength(queue_box_),
                                    [this](size_t line) { return back_end_.MemoLineStart(queue_box_, line); });
    back_end_.ReplaceInMemo(queue_box_, span.from, span.to, {});
    queue_lines_ -= run->count;
  }
  // Of 5 lines with 2 removed and 3 added, the append is told 3 and the count ends at 6.
  if (!change.added.empty()) {
    const size_t end = back_end_.MemoLength(queue_box_);
    back_end_.ReplaceInMemo(queue_box_, end, end,
                            AppendedLinesText(change.added, queue_lines_, back_end_.MemoLineEnd()));
    queue_lines_ += change.added.size();
  }
  back_end_.EndMemoEdit(queue_box_);
}

void StatusWindow::HideToTray() {
  if (!back_end_.ShowTrayIcon()) {
    // A hidden window with no tray icon could never be reached again.
    back_end_.MinimiseWindow();
    return;
  }
  back_end_.HideWindow();  // a hidden window has no taskbar entry
}

void StatusWindow::RestoreFromTray() {
  // The window comes back before the icon goes, so the user is not left without both.
  back_end_.RestoreWindowInFront();
  back_end_.HideTrayIcon();
}

void StatusWindow::Command(layout::Command command) {
  switch (command) {
    case layout::Command::kNone:
      return;
    case layout::Command::kExit:
      back_end_.CloseWindow();  // no question is asked
      return;
    case layout::Command::kEmptyMemo2:
      back_end_.EmptyMemo(memo2_);
      return;
  }
}

void StatusWindow::WindowWasMinimised() {
  // Posted, so the state is asked again when the step runs: a window restored by then is left
  // alone.
  ui_.Post([this] {
    if (back_end_.WindowMinimised()) HideToTray();
  });
}

void StatusWindow::WindowClosing() {
  relay_.relay().StopServer();
  back_end_.HideTrayIcon();
}

void StatusWindow::StartRelay() { relay_.Start(); }

std::optional<std::string> StatusWindow::CreateLogFileIfMissing() { return relay_.CreateLogFileIfMissing(); }

void StatusWindow::ShowErrorBox(const std::string& text) { back_end_.ShowErrorDialog(texts::kErrorBoxTitle, text); }

void StatusWindow::ShowWindowNormal() { back_end_.ShowWindowAtNormalSize(); }

}  // namespace lumetra
