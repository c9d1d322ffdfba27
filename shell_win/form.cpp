#include "shell_win/form.hpp"

#include <iterator>

#include "net/charset_windows.hpp"
#include "shell_common/texts.hpp"
#include "shell_win/error_log.hpp"
#include "shell_win/program_files.hpp"

namespace lumetra::win {

namespace {

constexpr wchar_t kWindowClass[] = L"TForm1";
constexpr UINT kTrayMessage = WM_APP + 2;
constexpr int kFirstButtonId = 101;  // the buttons' WM_COMMAND ids, in the table's order
constexpr int kAppIconId = 1;  // in the resource script
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // fixed size, no maximise

// The program's icon at the size the system asks for: its image of that
// size (16, 20, 24, 32, 48 px), else the system scales the nearest; the system's
// default icon without one. Loaded once and kept for the program's life.
HICON AppIcon(int width_metric, int height_metric) {
  const int width = GetSystemMetrics(width_metric);
  const int height = GetSystemMetrics(height_metric);
  HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, width, height, 0);
  if (icon == nullptr) icon = LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, width, height, LR_SHARED);
  return static_cast<HICON>(icon);
}

HICON LargeAppIcon() {
  static const HICON icon = AppIcon(SM_CXICON, SM_CYICON);
  return icon;
}

// The caption's and the tray's.
HICON SmallAppIcon() {
  static const HICON icon = AppIcon(SM_CXSMICON, SM_CYSMICON);
  return icon;
}

void RegisterFormClass() {
  static const ATOM registered = [] {
    WNDCLASSEXW form_class{};
    form_class.cbSize = sizeof form_class;
    form_class.lpfnWndProc = DefWindowProcW;  // replaced per window below
    form_class.hInstance = GetModuleHandleW(nullptr);
    form_class.hIcon = LargeAppIcon();
    form_class.hIconSm = SmallAppIcon();
    form_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&form_class);
  }();
  if (registered == 0) throw WindowNotMade("RegisterClassExW", GetLastError());
}

// The screen's density, in dots per inch (96 at 100 %); read once, as the
// program is aware of the system's density only.
int ScreenDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

WindowNotMade::WindowNotMade(const char* call, DWORD error)
    : std::runtime_error(std::string(call) + " failed with error " + std::to_string(error)) {}

TForm1::TForm1(FormConfig config, WinUiThread& ui, ProgramRelay& relay)
    : StatusWindow(*this, ui, relay),
      config_(std::move(config)),
      dpi_(ScreenDpi()) {
  RegisterFormClass();
  RECT frame{0, 0, Scaled(layout::kClientWidth), Scaled(layout::kClientHeight)};  // the client area
  AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
  Form1 = CreateWindowExW(0, kWindowClass, net::Widen(texts::kWindowCaption).c_str(), kFormStyle, 0, 0,
                          frame.right - frame.left,
                          frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Without its window the program could show nothing and hand nothing over.
  if (Form1 == nullptr) throw WindowNotMade("CreateWindowExW", GetLastError());
  SetWindowLongPtrW(Form1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(Form1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::WindowProc));
  ui.Attach(Form1);

  // Tahoma 8, as the screen's density makes it.
  font_ = CreateFontW(-MulDiv(8, dpi_, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  CreateControls();
  CreatePopupMenu1();

  TrayIcon1.cbSize = sizeof TrayIcon1;
  TrayIcon1.hWnd = Form1;
  TrayIcon1.uID = 1;
  TrayIcon1.uFlags = NIF_ICON | NIF_MESSAGE;  // no tip until the first count arrives
  TrayIcon1.uCallbackMessage = kTrayMessage;
  TrayIcon1.hIcon = SmallAppIcon();
}

TForm1::~TForm1() {
  relay().StopServer();
  if (tray_shown_) Shell_NotifyIconW(NIM_DELETE, &TrayIcon1);
  if (Form1 != nullptr) DestroyWindow(Form1);
  if (PopupMenu1 != nullptr) DestroyMenu(PopupMenu1);
  if (font_ != nullptr) DeleteObject(font_);
}

int TForm1::Scaled(int length) const { return MulDiv(length, dpi_, 96); }

// Places and sizes come from the layout table, at 96 dpi, and are scaled here.
HWND TForm1::MakeControl(const layout::Control& place, int id) {
  constexpr DWORD kMemoStyle =
      WS_TABSTOP | WS_BORDER | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL;
  const wchar_t* kind = L"STATIC";
  DWORD style = place.visible ? WS_VISIBLE : 0;
  switch (place.kind) {
    case layout::ControlKind::kLabel:
      break;
    case layout::ControlKind::kButton:
      kind = L"BUTTON";
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case layout::ControlKind::kMemo:
      kind = L"EDIT";
      style |= kMemoStyle | (place.read_only ? ES_READONLY : 0);
      break;
  }
  const bool is_label = place.kind == layout::ControlKind::kLabel;
  const HWND control =
      CreateWindowExW(0, kind, is_label ? L"" : net::Widen(place.text).c_str(), WS_CHILD | style, Scaled(place.left),
                      Scaled(place.top), Scaled(place.width), Scaled(place.height), Form1,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  if (is_label) SetShownText(control, net::Widen(place.text));  // sized to its text
  // The program adds a read-only box's lines as a user's typing would be,
  // which the control cuts at 32,767 characters unless told otherwise: 0
  // lifts the limit.
  if (place.kind == layout::ControlKind::kMemo && place.read_only) SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
  return control;
}

HWND TForm1::Made(const layout::Control& control) const {
  return controls_[static_cast<size_t>(&control - layout::kForm1Controls)];
}

// Labels size themselves to their text.
void TForm1::SetShownText(HWND label, const std::wstring& text) {
  wchar_t shown[256] = {};
  GetWindowTextW(label, shown, 256);
  if (text == shown && !text.empty()) return;
  SetWindowTextW(label, text.c_str());
  const HDC context = GetDC(label);
  const HGDIOBJ previous = SelectObject(context, font_);
  SIZE size{};
  GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(context, previous);
  ReleaseDC(label, context);
  SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// In the table's order, which is also the order the focus takes.
void TForm1::CreateControls() {
  for (const layout::Control& place : layout::kForm1Controls) {
    int id = 0;
    if (place.kind == layout::ControlKind::kButton) {
      id = kFirstButtonId + static_cast<int>(button_clicks_.size());
      button_clicks_.push_back(place.click);
    }
    controls_.push_back(MakeControl(place, id));
  }
}

void TForm1::CreatePopupMenu1() {
  PopupMenu1 = CreatePopupMenu();
  int id = kFirstMenuCommandId;
  for (const layout::MenuItem& item : layout::kPopupMenu1Items) {
    AppendMenuW(PopupMenu1, MF_STRING, id++, net::Widen(item.text).c_str());
  }
}

void TForm1::SetLabelText(const layout::Control& label, const std::string& text) {
  SetShownText(Made(label), net::Widen(text));
}

void TForm1::EmptyMemo(const layout::Control& memo) { SetWindowTextW(Made(memo), L""); }

size_t TForm1::MemoLength(const layout::Control& memo) {
  return static_cast<size_t>(GetWindowTextLengthW(Made(memo)));
}

size_t TForm1::MemoLineStart(const layout::Control& memo, size_t line) {
  return static_cast<size_t>(SendMessageW(Made(memo), EM_LINEINDEX, line, 0));
}

void TForm1::ReplaceInMemo(const layout::Control& memo, size_t from, size_t to, const std::string& text) {
  SendMessageW(Made(memo), EM_SETSEL, from, to);
  // FALSE: nothing kept for undo.
  SendMessageW(Made(memo), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(net::Widen(text).c_str()));
}

void TForm1::ShowWindowAtNormalSize() { ShowWindow(Form1, SW_SHOWNORMAL); }

void TForm1::RestoreWindowInFront() {
  ShowWindow(Form1, SW_RESTORE);
  ShowWindow(Form1, SW_SHOWNORMAL);
  SetForegroundWindow(Form1);
}

void TForm1::HideWindow() { ShowWindow(Form1, SW_HIDE); }

void TForm1::MinimiseWindow() {
  if (!IsIconic(Form1)) ShowWindow(Form1, SW_SHOWMINIMIZED);
}

bool TForm1::WindowMinimised() const { return IsIconic(Form1); }

bool TForm1::ShowTrayIcon() {
  if (!tray_shown_ && !Shell_NotifyIconW(NIM_ADD, &TrayIcon1)) return false;
  tray_shown_ = true;
  return true;
}

void TForm1::HideTrayIcon() {
  if (tray_shown_) Shell_NotifyIconW(NIM_DELETE, &TrayIcon1);
  tray_shown_ = false;
}

void TForm1::SetTrayTip(const std::string& text) {
  lstrcpynW(TrayIcon1.szTip, net::Widen(text).c_str(), ARRAYSIZE(TrayIcon1.szTip));
  TrayIcon1.uFlags |= NIF_TIP;
  if (tray_shown_) Shell_NotifyIconW(NIM_MODIFY, &TrayIcon1);
}

void TForm1::ShowErrorDialog(const std::string& title, const std::string& text) {
  MessageBoxW(nullptr, net::Widen(text).c_str(), net::Widen(title).c_str(), MB_OK | MB_ICONERROR);
}

void TForm1::ShowMessageDialog(const std::string& title, const std::string& text) {
  MessageBoxW(Form1, net::Widen(text).c_str(), net::Widen(title).c_str(), MB_OK);
}

void TForm1::TrayIcon1Click(LPARAM event) {
  if (event == WM_LBUTTONUP) {
    RestoreFromTray();
  } else if (event == WM_RBUTTONUP) {
    POINT at{};
    GetCursorPos(&at);
    SetForegroundWindow(Form1);  // or the menu would not close when clicked beside
    TrackPopupMenu(PopupMenu1, TPM_RIGHTBUTTON, at.x, at.y, 0, Form1, nullptr);
    PostMessageW(Form1, WM_NULL, 0, 0);
  }
}

void TForm1::Close() {
  if (closed_) return;
  closed_ = true;
  WindowClosing();
  PostQuitMessage(0);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return form->Handle(message, wparam, lparam);
}

LRESULT TForm1::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    // Explorer has started again, without the icons of the one before: a
    // program in the tray adds its icon again (or, failing that, shows its
    // window minimised, so it is never out of reach).
    // Windows may also send it with the icon still in place (a taskbar
    // redrawn for a new density, say): the icon is then only brought up to date.
    if (tray_shown_ && !Shell_NotifyIconW(NIM_ADD, &TrayIcon1) && !Shell_NotifyIconW(NIM_MODIFY, &TrayIcon1)) {
      tray_shown_ = false;
      HideToTray();
    }
    return 0;
  }
  switch (message) {
    case kRunStepMessage:
      WinUiThread::RunPostedStep(lparam);
      return 0;
    case kTrayMessage:
      TrayIcon1Click(lparam);
      return 0;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) WindowWasMinimised();
      break;
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int menu_item = id - kFirstMenuCommandId;
      if (menu_item >= 0 && menu_item < static_cast<int>(std::size(layout::kPopupMenu1Items))) {
        Command(layout::kPopupMenu1Items[menu_item].click);
        return 0;
      }
      const int button = id - kFirstButtonId;
      if (button >= 0 && button < static_cast<int>(button_clicks_.size())) {
        Command(button_clicks_[button]);
        return 0;
      }
      break;
    }
    case WM_CLOSE:
      Close();  // no question is asked
      return 0;
    case WM_ENDSESSION:
      if (wparam) Close();  // the session ends: as "выйти"
      return 0;
  }
  return DefWindowProcW(Form1, message, wparam, lparam);
}

}  // namespace lumetra::win
