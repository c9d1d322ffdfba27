#pragma once
// Form1: the program's one window, a narrow strip showing the server status
// and the broker's two counters, with its tray icon. It owns the relay and
// runs the start-up steps.

#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broker/failure_handling.hpp"
#include "broker/relay.hpp"
#include "broker/ui_bridge.hpp"
#include "shell/qt_ui_thread.hpp"
#include "shell/shell_config.hpp"
#include "shell_common/startup.hpp"

class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;

namespace lumetra {

class TForm1 : public QWidget, public StatusView, private StartupSteps, private FailureHandling {
  Q_OBJECT

 public:
  using StartupOutcome = lumetra::StartupOutcome;

  /// Builds the window, hidden; the GUI thread only.
  explicit TForm1(ShellConfig config);
  /// Switches the server off and waits for download workers still running,
  /// so nothing they use goes away under them. The program never runs it.
  ~TForm1() override;

  /// Start-up (RunStartup), once, right after construction.
  StartupOutcome FormCreate();

  // StatusView: the GUI thread only.
  void ShowServerStatus() override;  // a start-up step too
  void ShowActiveDownloads(int active_downloads) override;
  void ShowBufferCount(int buffer_count) override;
  void ChangePendingQueue(const QueueLinesChange& change) override;

  /// Tray icon shown, window hidden (no taskbar entry). Without a system
  /// tray the window is minimised instead, so it can always be reached.
  void HideToTray() override;
  /// Window shown at its normal size and place, in front; tray icon hidden.
  void RestoreFromTray();

  /// The local server's port (of interest after starting on port 0).
  uint16_t ServerPort() const { return relay_.ServerPort(); }
  bool ServerActive() const { return relay_.ServerActive(); }

 signals:
  /// The window has been closed by any route and the server is off: the
  /// program ends now.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateControls();
  void CreateTrayIcon();
  bool TrayAvailable() const;

  void ApplicationEvents1Minimize();
  void TrayIcon1Click(QSystemTrayIcon::ActivationReason reason);
  void Button1Click();
  void N1Click();
  void Button2Click();

  // StartupSteps
  void StartRelay() override;
  std::optional<std::string> CreateLogFileIfMissing() override;
  void ShowErrorBox(const std::string& text) override;
  void ShowWindowNormal() override;
  // FailureHandling: on the failing worker's thread.
  void WriteErrorLog(const std::string& entry) override;
  void Restart() override;

  const ShellConfig config_;
  QtUiThread ui_;
  Relay relay_;

  // Owned by the window through Qt's parent links.
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QPlainTextEdit* Memo3 = nullptr;
  QSystemTrayIcon* TrayIcon1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N1 = nullptr;
  size_t memo1_lines_ = 0;  // an empty box has no line, though its text has one empty block
};

}  // namespace lumetra
