#pragma once
// Form1: the program's one window, a narrow strip showing the server status
// and the broker's two counters, with its tray icon. It owns the relay and
// runs the start-up steps.

#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "broker/relay.hpp"
#include "broker/ui_bridge.hpp"
#include "shell/qt_ui_thread.hpp"
#include "shell/shell_config.hpp"

class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;

namespace lumetra {

inline constexpr const char* kWindowCaption = "Quorvex Lumetra";
inline constexpr const char* kErrorBoxTitle = "Application Error";
inline constexpr const char* kBindErrorText =
    "Could not bind socket. Address and port are already in use.";

class TForm1 : public QWidget, public StatusView {
  Q_OBJECT

 public:
  enum class StartupOutcome {
    kInTray,          ///< the normal end of start-up
    kWindowShown,     ///< log.txt could not be created: the window is shown, no tray icon
    kServerNotBound,  ///< the program must end with exit code 1
  };

  /// Builds the window, hidden; the GUI thread only.
  explicit TForm1(ShellConfig config);
  /// Switches the server off and waits for download workers still running,
  /// so nothing they use goes away under them. The program never runs it.
  ~TForm1() override;

  /// The start-up steps, once, right after construction: empty the reply
  /// buffer, create DownloadLock, switch the server on, show its status,
  /// create log.txt when missing, hide to the tray. Shows the error boxes.
  StartupOutcome FormCreate();

  // StatusView: the GUI thread only.
  void ShowServerStatus() override;
  void ShowActiveDownloads(int active_downloads) override;
  void ShowBufferCount(int buffer_count) override;
  void ChangePendingQueue(const QueueLinesChange& change) override;

  /// Tray icon shown, window hidden (no taskbar entry). Without a system
  /// tray the window is minimised instead, so it can always be reached.
  void HideToTray();
  /// Window shown at its normal size and place, in front; tray icon hidden.
  void RestoreFromTray();

  /// The local server's port (of interest after starting on port 0).
  uint16_t ServerPort() const { return relay_.ServerPort(); }
  bool ServerActive() const { return relay_.ServerActive(); }
  UiThread& Ui() { return ui_; }

 signals:
  /// The window has been closed by any route and the server is off: the
  /// program ends now.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateLabels();
  void CreateButtons();
  void CreateMemos();
  void CreateTrayIcon();
  bool TrayAvailable() const;

  void ApplicationEvents1Minimize();
  void TrayIcon1Click(QSystemTrayIcon::ActivationReason reason);
  void Button1Click();
  void N1Click();
  void Button2Click();
  /// The relay's failure path as this platform takes it.
  RelayConfig MakeRelayConfig();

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
