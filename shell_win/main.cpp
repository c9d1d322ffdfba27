// Program entry of the Windows program: the fixed values, the relay serving,
// then Form1's run.

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <utility>

#include "net/charset_windows.hpp"
#include "net/http_server.hpp"
#include "shell_common/program_relay.hpp"
#include "shell_common/program_values.hpp"
#include "shell_common/startup.hpp"
#include "shell_common/texts.hpp"
#include "shell_win/end_process.hpp"
#include "shell_win/form.hpp"
#include "shell_win/log_and_fresh_copy.hpp"
#include "shell_win/program_files.hpp"
#include "shell_win/win_ui_thread.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace lumetra::win;
  // The manifest asks for common controls 6: the button drawn as every
  // other program's.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WinUiThread ui;
  FormConfig config;
  config.relay.address = lumetra::kListenAddress;
  config.relay.port = lumetra::kListenPort;
  config.relay.upstream_base = lumetra::kUpstreamBase;
  config.log_path = LogFilePath();
  // The relay serves before the window is made, as on every platform; when
  // the port cannot be had now, start-up tries once more and says so in its box.
  LogAndFreshCopy files(config.log_path);
  lumetra::ProgramRelay relay(config.relay, files);
  try {
    relay.Start();
  } catch (const lumetra::net::BindError&) {
  }
  TForm1* form = nullptr;
  try {
    form = new TForm1(std::move(config), ui, relay);
  } catch (const WindowNotMade& failure) {
    // Shown where a box can be shown (without a display there is none), and
    // written where a standard error is attached (a console, Wine).
    std::fprintf(stderr, "Could not create the program's window: %s\n", failure.what());
    std::fflush(stderr);
    MessageBoxW(nullptr, lumetra::net::Widen(lumetra::texts::kWindowErrorText).c_str(), lumetra::net::Widen(lumetra::texts::kErrorBoxTitle).c_str(),
                MB_OK | MB_ICONERROR);
    EndProcessNow(1);  // the relay's threads run: nothing may be torn down under them
  }
  files.OwnedBy(form->Handle());
  if (form->FormCreate() == lumetra::StartupOutcome::kServerNotBound) EndProcessNow(lumetra::kServerNotBoundExitCode);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The server is off. Download workers may still wait for DownloadLock,
  // fetch or wait for the UI thread: nothing they use may be destroyed, so
  // the process ends here, without clean-up (the form is never deleted),
  // every thread stopped where it stands.
  EndProcessNow(0);
}
