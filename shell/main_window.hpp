#pragma once
// Form1 drawn with Qt Widgets: the strip's controls and the hidden ones, made
// from the layout table, and the tray icon with PopupMenu1. What the window
// does is StatusWindow's; this class draws it and routes Qt's events there.

#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QWidget>

#include <vector>

#include "shell/qt_ui_thread.hpp"
#include "shell/shell_config.hpp"
#include "shell_common/status_window.hpp"
#include "shell_common/window_back_end.hpp"

class QMenu;

namespace lumetra {

namespace detail {
// Made before StatusWindow, whose relay hands steps to it, and gone after it.
struct QtUiThreadOwner {
  QtUiThread qt_ui_;
};
}  // namespace detail

class TForm1 : public QWidget, private detail::QtUiThreadOwner, private WindowBackEnd, public StatusWindow {
  Q_OBJECT

 public:
  /// Builds the window, hidden, to show `relay`; the GUI thread only.
  TForm1(ShellConfig config, ProgramRelay& relay);
  /// Switches the server off and waits for download workers still running,
  /// so nothing they use goes away under them. The program never runs it.
  ~TForm1() override;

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
  /// The widget made from `control`'s row of the layout table.
  template <typename Widget>
  Widget* Made(const layout::Control& control) const;
  void TrayIcon1Click(QSystemTrayIcon::ActivationReason reason);

  // WindowBackEnd
  void SetLabelText(const layout::Control& label, const std::string& text) override;
  void EmptyMemo(const layout::Control& memo) override;
  std::string_view MemoLineEnd() const override { return "\n"; }
  size_t MemoLength(const layout::Control& memo) override;
  size_t MemoLineStart(const layout::Control& memo, size_t line) override;
  void ReplaceInMemo(const layout::Control& memo, size_t from, size_t to, const std::string& text) override;
  void BeginMemoEdit(const layout::Control& memo) override;
  void EndMemoEdit(const layout::Control& memo) override;
  void ShowWindowAtNormalSize() override;
  void RestoreWindowInFront() override;
  void HideWindow() override;
  void MinimiseWindow() override;
  bool WindowMinimised() const override;
  void CloseWindow() override;
  bool ShowTrayIcon() override;
  void HideTrayIcon() override;
  void SetTrayTip(const std::string& text) override;
  void ShowErrorDialog(const std::string& title, const std::string& text) override;
  void ShowMessageDialog(const std::string& title, const std::string& text) override;

  const ShellConfig config_;
  // Owned by the window through Qt's parent links.
  std::vector<QWidget*> controls_;  ///< one per row of layout::kForm1Controls, in its order
  QSystemTrayIcon* TrayIcon1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QTextCursor memo_edit_;  ///< the cursor of the memo edit in progress
};

}  // namespace lumetra
