#pragma once
// What a platform gives StatusWindow: its controls, made from the layout
// table, the window's states, the tray icon and boxes for the user. Every
// text is UTF-8; each back end converts at its edge. Everything runs on the
// UI thread. (log.txt and the fresh copy are FailureBackEnd's.)

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell_common/form_layout.hpp"

namespace lumetra {

class WindowBackEnd {
 public:
  virtual ~WindowBackEnd() = default;

  // The controls of layout::kForm1Controls, each named by its table row (a
  // reference into the table, never a copy).
  /// Sets a label's text and sizes the label to it.
  virtual void SetLabelText(const layout::Control& label, const std::string& text) = 0;
  virtual void EmptyMemo(const layout::Control& memo) = 0;

  // A memo's text as its control keeps it: lines joined by MemoLineEnd(),
  // positions counted in the control's own characters.
  virtual std::string_view MemoLineEnd() const = 0;
  virtual size_t MemoLength(const layout::Control& memo) = 0;
  virtual size_t MemoLineStart(const layout::Control& memo, size_t line) = 0;
  /// Replaces the characters from `from` to `to` with `text`; nothing is kept
  /// for undo. Called only between BeginMemoEdit and EndMemoEdit of that memo.
  virtual void ReplaceInMemo(const layout::Control& memo, size_t from, size_t to, const std::string& text) = 0;
  /// Around a run of replacements, so that the control lays itself out once.
  virtual void BeginMemoEdit(const layout::Control& memo) = 0;
  virtual void EndMemoEdit(const layout::Control& memo) = 0;

  // The window.
  /// At its normal size and place.
  virtual void ShowWindowAtNormalSize() = 0;
  /// At its normal size and place, in front, with the focus.
  virtual void RestoreWindowInFront() = 0;
  /// Hidden: no taskbar entry either.
  virtual void HideWindow() = 0;
  virtual void MinimiseWindow() = 0;
  virtual bool WindowMinimised() const = 0;
  /// Closes the window; the platform's closing route then calls
  /// StatusWindow::WindowClosing and ends the program.
  virtual void CloseWindow() = 0;

  // The tray icon, with PopupMenu1 built from layout::kPopupMenu1Items.
  /// False when the desktop has no tray to show it in.
  virtual bool ShowTrayIcon() = 0;
  virtual void HideTrayIcon() = 0;
  virtual void SetTrayTip(const std::string& text) = 0;

  // Boxes; each returns once dismissed.
  virtual void ShowErrorDialog(const std::string& title, const std::string& text) = 0;
  virtual void ShowMessageDialog(const std::string& title, const std::string& text) = 0;

};

}  // namespace lumetra
