/*
 * Starts a real form for each way of leaving the program, sends it that route's message and pumps
 * the message loop on the test's own thread until it ends. The server's state is read before the
 * message and again after the loop, so a server that never started cannot pass for one switched
 * off.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "shell_win/form.hpp"
#include "shell_win/log_and_fresh_copy.hpp"

namespace lumetra::win {
namespace {

// Every exit route switches the server off and ends the message loop; none
// asks a question.
TEST(FormExitTest, EveryExitRouteSwitchesTheServerOffAndEndsTheLoop) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("lumetra-exit-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const struct {
    const char* route;
    UINT message;
    WPARAM wparam;
    // True sends the message to the button, whose click reaches the form as a notification; false
    // sends it to the form's window itself.
    bool on_button1;
  } routes[] = {
      {"выйти", BM_CLICK, 0, true},
      {"закрыть", WM_COMMAND, kN1CommandId, false},
      {"the close button", WM_CLOSE, 0, false},
      {"the end of the session", WM_ENDSESSION, TRUE, false},
  };
  for (const auto& r : routes) {
    WinUiThread ui;
    FormConfig config;
    config.relay.address = "127.0.0.1";
    config.relay.upstream_base = "http://127.0.0.1";
    config.log_path = (folder / "log.txt").wstring();
    LogAndFreshCopy files(config.log_path);
    ProgramRelay relay(config.relay, files);
    TForm1 form(std::move(config), ui, relay);
    // Only a failed bind stops the test here; a start without a tray icon will do.
    ASSERT_NE(form.FormCreate(), TForm1::StartupOutcome::kServerNotBound) << r.route;
    ASSERT_TRUE(form.ServerActive()) << r.route;
    const HWND window = FindWindowW(L"TForm1", L"Quorvex Lumetra");
    ASSERT_NE(window, nullptr) << r.route;
    const HWND target = r.on_button1 ? FindWindowExW(window, nullptr, L"BUTTON", L"выйти") : window;
    SendMessageW(target, r.message, r.wparam, 0);

    // The loop ends at WM_QUIT; a timer is the safety net should none come.
    const UINT_PTR safety = SetTimer(nullptr, 0, 60000, nullptr);
    MSG message{};
    // GetMessageW returns 0 for WM_QUIT but still fills in the message, so it can be checked
    // below; a timeout leaves WM_TIMER there instead and fails that check.
    while (GetMessageW(&message, nullptr, 0, 0) > 0 && !(message.message == WM_TIMER && message.wParam == safety)) {
      DispatchMessageW(&message);  // the window's own timers too
    }
    KillTimer(nullptr, safety);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT)) << r.route;
    EXPECT_EQ(message.wParam, 0u) << r.route;
    EXPECT_FALSE(form.ServerActive()) << r.route;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::win
