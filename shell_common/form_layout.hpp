#pragma once
// Form1's layout, the tables both programs build their window from and the
// tests check it against: each control's kind, name, text, place and what it
// does when clicked, and the items of the tray icon's menu. Each program
// makes its controls and menu items by a loop over these tables.
// Places are pixels of the client area at 96 dpi (Windows scales them by the
// screen's density; Qt scales by its device pixel ratio).

#include <cstddef>
#include <string_view>

#include "shell_common/texts.hpp"

namespace lumetra::layout {

/// The client area: a narrow strip at the top left of the screen, of fixed size.
inline constexpr int kClientWidth = 362;
inline constexpr int kClientHeight = 26;

enum class ControlKind { kLabel, kButton, kMemo };

/// What a click on a button or a menu item does (StatusWindow::Command).
enum class Command {
  kNone,
  kExit,        ///< closes the window, which ends the program
  kEmptyMemo2,  ///< empties Memo2
};

struct Control {
  ControlKind kind;
  const char* name;
  const char* text;  ///< UTF-8; a label's first text (Label4's comes with the server status)
  int left, top;
  int width, height;  ///< 0 x 0 for labels, which size themselves to their text
  bool visible;       ///< false: the control exists, hidden
  bool read_only;     ///< memos only; a read-only memo is written by the program alone
  Command click;      ///< buttons only
};

/// In the order the controls are made (the Qt program sets its own focus
/// order, see TForm1's constructor). Everything below or beside the strip is
/// left over from the window's history: it exists, the user never sees it.
inline constexpr Control kForm1Controls[] = {
    {ControlKind::kLabel, "Label4", "", 8, 8, 0, 0, true, false, Command::kNone},
    {ControlKind::kLabel, "Label2", "Потоков на закачку", 79, 8, 0, 0, true, false, Command::kNone},
    {ControlKind::kLabel, "Label5", "0", 187, 8, 0, 0, true, false, Command::kNone},
    {ControlKind::kLabel, "Label6", "В буфере", 221, 8, 0, 0, true, false, Command::kNone},
    {ControlKind::kLabel, "Label7", "0", 274, 8, 0, 0, true, false, Command::kNone},
    {ControlKind::kButton, "Button1", "выйти", 304, 0, 57, 25, true, false, Command::kExit},
    {ControlKind::kLabel, "Label1", "Очередь запросов", 32, 312, 0, 0, false, false, Command::kNone},
    {ControlKind::kLabel, "Label3", "Отправленно индикаторам", 415, 5, 0, 0, false, false, Command::kNone},
    {ControlKind::kButton, "Button2", "Буфер", 205, 471, 75, 25, true, false, Command::kEmptyMemo2},
    {ControlKind::kMemo, "Memo1", "", 24, 336, 385, 129, true, true, Command::kNone},
    {ControlKind::kMemo, "Memo2", "", 415, 24, 487, 441, true, false, Command::kNone},
    {ControlKind::kMemo, "Memo3", "", 8, 31, 393, 282, true, false, Command::kNone},
};

/// An item of PopupMenu1, the tray icon's menu.
struct MenuItem {
  const char* name;
  const char* text;  ///< UTF-8
  Command click;
};

/// PopupMenu1's items, top to bottom.
inline constexpr MenuItem kPopupMenu1Items[] = {
    {"N1", texts::kCloseMenuItem, Command::kExit},
};

/// The control named `name`; there is one for every name the shells use, and
/// a name the table lacks is a programming error (it throws std::out_of_range).
const Control& Form1Control(std::string_view name);

}  // namespace lumetra::layout
