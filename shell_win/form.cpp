#include "shell_win/form.hpp"

#include "net/http_server.hpp"
#include "shell_win/error_log.hpp"
#include "shell_win/program_files.hpp"
#include "shell_win/restart.hpp"

namespace lumetra::win {

namespace {

constexpr wchar_t kWindowClass[] = L"TForm1";
constexpr UINT kTrayMessage = WM_APP + 2;
constexpr UINT kMinimizedMessage = WM_APP + 3;
constexpr int kButton1Id = 101;
constexpr int kButton2Id = 102;
constexpr int kAppIconId = 1;  // in the resource script
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // fixed size, no maximise

HICON AppIcon() {
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconId));
  return icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

void RegisterFormClass() {
  static const ATOM registered = [] {
    WNDCLASSEXW form_class{};
    form_class.cbSize = sizeof form_class;
    form_class.lpfnWndProc = DefWindowProcW;  // replaced per window below
    form_class.hInstance = GetModuleHandleW(nullptr);
    form_class.hIcon = AppIcon();
    form_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&form_class);
  }();
  (void)registered;
}

}  // namespace

TForm1::TForm1(FormConfig config, WinUiThread& ui)
    : config_(std::move(config)), ui_(ui), relay_(MakeRelayConfig(), ui, *this) {
  RegisterFormClass();
  RECT frame{0, 0, 362, 26};  // the client area
  AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
  Form1 = CreateWindowExW(0, kWindowClass, kWindowCaption, kFormStyle, 0, 0, frame.right - frame.left,
                          frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(Form1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(Form1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::WindowProc));
  ui_.Attach(Form1);

  // Tahoma 8, as the screen's density makes it.
  const HDC screen = GetDC(nullptr);
  const int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  font_ = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  CreateControls();

  PopupMenu1 = CreatePopupMenu();
  AppendMenuW(PopupMenu1, MF_STRING, kN1CommandId, L"закрыть");

  TrayIcon1.cbSize = sizeof TrayIcon1;
  TrayIcon1.hWnd = Form1;
  TrayIcon1.uID = 1;
  TrayIcon1.uFlags = NIF_ICON | NIF_MESSAGE;  // no tip until the first count arrives
  TrayIcon1.uCallbackMessage = kTrayMessage;
  TrayIcon1.hIcon = AppIcon();
}

TForm1::~TForm1() {
  relay_.StopServer();
  if (tray_shown_) Shell_NotifyIconW(NIM_DELETE, &TrayIcon1);
  if (Form1 != nullptr) DestroyWindow(Form1);
  if (PopupMenu1 != nullptr) DestroyMenu(PopupMenu1);
  if (font_ != nullptr) DeleteObject(font_);
}

HWND TForm1::MakeControl(const wchar_t* kind, const wchar_t* text, DWORD style, int left, int top, int width,
                         int height, int id) {
  const HWND control = CreateWindowExW(0, kind, text, WS_CHILD | style, left, top, width, height, Form1,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                       nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

HWND TForm1::MakeLabel(const wchar_t* text, int left, int top, bool visible) {
  const HWND label = MakeControl(L"STATIC", L"", visible ? WS_VISIBLE : 0, left, top, 0, 0, 0);
  SetLabelText(label, text);
  return label;
}

// Labels size themselves to their text.
void TForm1::SetLabelText(HWND label, const std::wstring& text) {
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

void TForm1::CreateControls() {
  Label4 = MakeLabel(L"", 8, 8);
  Label2 = MakeLabel(L"Потоков на закачку", 79, 8);
  Label5 = MakeLabel(L"0", 187, 8);
  Label6 = MakeLabel(L"В буфере", 221, 8);
  Label7 = MakeLabel(L"0", 274, 8);
  Button1 = MakeControl(L"BUTTON", L"выйти", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 304, 0, 57, 25, kButton1Id);
  // Left over from the window's history: outside the strip or invisible.
  Label1 = MakeLabel(L"Очередь запросов", 32, 312, false);
  Label3 = MakeLabel(L"Отправленно индикаторам", 415, 5, false);
  Button2 = MakeControl(L"BUTTON", L"Буфер", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 205, 471, 75, 25, kButton2Id);
  constexpr DWORD kMemoStyle = WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE |
                               ES_AUTOHSCROLL | ES_AUTOVSCROLL;
  Memo1 = MakeControl(L"EDIT", L"", kMemoStyle | ES_READONLY, 24, 336, 385, 129, 0);
  Memo2 = MakeControl(L"EDIT", L"", kMemoStyle, 415, 24, 487, 441, 0);
  Memo3 = MakeControl(L"EDIT", L"", kMemoStyle, 8, 31, 393, 282, 0);
}

RelayConfig TForm1::MakeRelayConfig() {
  RelayConfig relay = config_.relay;
  relay.write_error_log = [log_path = config_.log_path](const std::string& message) {
    WriteErrorLog(log_path, message);
  };
  relay.restart = [this] {
    RestartProgram(Form1, [this](const wchar_t* text) {
      // Windows belong to the UI thread; this runs on the worker's.
      ui_.RunAndWait([this, text] { MessageBoxW(Form1, text, kWindowCaption, MB_OK); });
    });
  };
  return relay;
}

TForm1::StartupOutcome TForm1::FormCreate() {
  try {
    relay_.Start();
  } catch (const net::BindError&) {
    // The same text whatever the cause: port in use, address missing, no access.
    MessageBoxW(nullptr, kBindErrorText, kErrorBoxTitle, MB_OK | MB_ICONERROR);
    return StartupOutcome::kServerNotBound;
  }
  ShowServerStatus();
  if (const auto failure = CreateLogFileIfMissing(config_.log_path)) {
    // Start-up stops here: the window stays in view and the server stays on.
    MessageBoxW(nullptr, failure->c_str(), kErrorBoxTitle, MB_OK | MB_ICONERROR);
    ShowWindow(Form1, SW_SHOWNORMAL);
    return StartupOutcome::kWindowShown;
  }
  HideToTray();
  return StartupOutcome::kInTray;
}

void TForm1::HideToTray() {
  if (!tray_shown_ && !Shell_NotifyIconW(NIM_ADD, &TrayIcon1)) {
    // A hidden window with no tray icon could never be reached again.
    if (!IsIconic(Form1)) ShowWindow(Form1, SW_SHOWMINIMIZED);
    return;
  }
  tray_shown_ = true;
  ShowWindow(Form1, SW_HIDE);  // a hidden window has no taskbar entry
}

void TForm1::RestoreFromTray() {
  ShowWindow(Form1, SW_RESTORE);
  ShowWindow(Form1, SW_SHOWNORMAL);
  SetForegroundWindow(Form1);
  if (tray_shown_) Shell_NotifyIconW(NIM_DELETE, &TrayIcon1);
  tray_shown_ = false;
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
  relay_.StopServer();
  if (tray_shown_) Shell_NotifyIconW(NIM_DELETE, &TrayIcon1);
  tray_shown_ = false;
  PostQuitMessage(0);
}

void TForm1::ShowServerStatus() { SetLabelText(Label4, relay_.ServerActive() ? L"Включен" : L"Выключен"); }

void TForm1::ShowActiveDownloads(int active_downloads) {
  const std::wstring text = std::to_wstring(active_downloads);
  SetLabelText(Label5, text);
  // The tray hint: the bare number, no words.
  lstrcpynW(TrayIcon1.szTip, text.c_str(), ARRAYSIZE(TrayIcon1.szTip));
  TrayIcon1.uFlags |= NIF_TIP;
  if (tray_shown_) Shell_NotifyIconW(NIM_MODIFY, &TrayIcon1);
}

void TForm1::ShowBufferCount(int buffer_count) { SetLabelText(Label7, std::to_wstring(buffer_count)); }

void TForm1::ShowPendingQueue(const std::vector<std::string>& urls) {
  if (urls == shown_queue_) return;  // a refresh for the counters only
  shown_queue_ = urls;
  std::wstring lines;
  for (const std::string& url : urls) {
    if (!lines.empty()) lines += L"\r\n";
    lines += Widen(url);
  }
  SetWindowTextW(Memo1, lines.c_str());
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return form->Handle(message, wparam, lparam);
}

LRESULT TForm1::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunStepMessage:
      WinUiThread::RunPostedStep(lparam);
      return 0;
    case kTrayMessage:
      TrayIcon1Click(lparam);
      return 0;
    case WM_SIZE:
      // Hiding a window from inside its own minimising confuses the
      // taskbar; it hides once the change is through.
      if (wparam == SIZE_MINIMIZED) PostMessageW(Form1, kMinimizedMessage, 0, 0);
      break;
    case kMinimizedMessage:
      if (IsIconic(Form1)) HideToTray();
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kButton1Id:  // "выйти"
        case kN1CommandId:       // "закрыть"
          Close();
          return 0;
        case kButton2Id:
          SetWindowTextW(Memo2, L"");
          return 0;
      }
      break;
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
