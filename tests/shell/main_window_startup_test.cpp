// FormCreate: the server goes on, log.txt is made when missing, the program
// goes to the tray; and the two ways start-up can fail.

#include <QApplication>
#include <QLabel>
#include <QSystemTrayIcon>

#include <filesystem>
#include <fstream>

#include "log_file_failures.hpp"
#include "shell/program.hpp"
#include "window_fixture.hpp"
#include "support/relay_wire.hpp"

namespace lumetra::testing {
namespace {

using MainWindowStartupWireTest = WindowTest;

TEST_F(MainWindowStartupWireTest, NormalStartSwitchesTheServerOnAndGoesToTheTray) {
  const ShellConfig config = Config(/*tray_available=*/true);
  TForm1 form(config, RelayFor(config));
  // The outcome is asserted, not just expected: after a failed start the checks below would only
  // add noise.
  ASSERT_EQ(form.FormCreate(), TForm1::StartupOutcome::kInTray);
  EXPECT_TRUE(form.ServerActive());
  EXPECT_NE(form.ServerPort(), 0);
  EXPECT_EQ(Find<QLabel>(form, "Label4")->text(), QStringLiteral("Включен"));
  EXPECT_TRUE(Find<QSystemTrayIcon>(form, "TrayIcon1")->isVisible());
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(std::filesystem::is_regular_file(LogPath()));
  // A start without errors must write nothing into the log it makes.
  EXPECT_EQ(std::filesystem::file_size(LogPath()), 0u);
  // The flag and the label could both be right with nobody answering, so a request goes over a
  // real socket; the first poll for a key is told to wait.
  EXPECT_EQ(GetRaw(form.ServerPort(), "/d?k0#x"), kWaitReply);
}

TEST_F(MainWindowStartupWireTest, ExistingLogIsLeftByteForByte) {
  const std::string earlier = "03.03.2024 9:05:07\xD0\x9A\xD0\xBE\xD0\xB4-Socket Error # 10061\r\n";
  // Written before FormCreate, which is the step that looks for the log; the mixed bytes and the
  // CR LF must come through unchanged.
  std::ofstream(LogPath(), std::ios::binary) << earlier;
  const ShellConfig config = Config();
  TForm1 form(config, RelayFor(config));
  ASSERT_EQ(form.FormCreate(), TForm1::StartupOutcome::kInTray);
  EXPECT_EQ(ReadFileText(LogPath()), earlier);
}

TEST_F(MainWindowStartupWireTest, WithoutASystemTrayTheWindowStartsMinimised) {
  const ShellConfig config = Config(/*tray_available=*/false);
  TForm1 form(config, RelayFor(config));
  // kInTray is also the outcome without a tray: it tells that start-up went through, not that an
  // icon is showing. The checks below tell the two apart.
  ASSERT_EQ(form.FormCreate(), TForm1::StartupOutcome::kInTray);
  QCoreApplication::processEvents();  // the steps queued by the minimise
  EXPECT_TRUE(form.isVisible()) << "a hidden window without a tray icon could never come back";
  EXPECT_TRUE(form.isMinimized());
  EXPECT_FALSE(Find<QSystemTrayIcon>(form, "TrayIcon1")->isVisible());
}

// The program's own path: RunProgram returns 1 instead of running, and the
// headless error box goes to stderr.
TEST_F(MainWindowStartupWireTest, PortInUseEndsTheProgramWithExitCodeOne) {
  // Must stay alive until RunProgram has returned, since its destruction would end the clash over
  // the port.
  FakeUpstream taken;  // something else listens on the port
  ShellConfig config = Config();
  config.relay.port = taken.Port();
  ::testing::internal::CaptureStderr();
  const int exit_code = RunProgram(config, RelayFor(config));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(exit_code, 1);
  EXPECT_NE(errors.find("Application Error: Could not bind socket. Address and port are "
                        "already in use.\n"),
            std::string::npos)
      << errors;
  // Qt lists hidden top-level widgets here too, so a form that was kept but never shown would also
  // be found.
  for (const QWidget* window : QApplication::topLevelWidgets())
    EXPECT_NE(window->objectName(), QStringLiteral("Form1")) << "no window is left behind";
}

TEST_F(MainWindowStartupWireTest, PortInUseShowsNoWindowAndNoTrayIcon) {
  FakeUpstream taken;
  ShellConfig config = Config();
  config.relay.port = taken.Port();
  // FormCreate is called directly here, so the form is still there to look at after the failure;
  // through RunProgram only the exit code and the error text can be seen. That text is checked
  // above, so here it is captured and dropped.
  TForm1 form(config, RelayFor(config));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(form.FormCreate(), TForm1::StartupOutcome::kServerNotBound);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(form.ServerActive());
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(Find<QSystemTrayIcon>(form, "TrayIcon1")->isVisible());
}

TEST_F(MainWindowStartupWireTest, LogThatCannotBeMadeLeavesTheWindowShownAndTheServerOn) {
  for (const LogFileFailure& c : LogFileFailures(folder_.Path())) {
    SCOPED_TRACE(c.what);
    // With a tray available, a missing icon can only come from the failed log step. Config and
    // form are made anew for each case, and the form goes at the end of the round, so no server or
    // window carries over to the next.
    ShellConfig config = Config(/*tray_available=*/true);
    config.log_path = c.path;
    TForm1 form(config, RelayFor(config));
    ::testing::internal::CaptureStderr();
    const TForm1::StartupOutcome outcome = form.FormCreate();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome, TForm1::StartupOutcome::kWindowShown);
    // Compared whole, so a second error box or extra output fails too. For "parent is a file" it
    // must be exactly "Application Error: Not a directory" and a line end.
    EXPECT_EQ(errors, std::string("Application Error: ") + c.message + "\n");
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_FALSE(Find<QSystemTrayIcon>(form, "TrayIcon1")->isVisible());
    // Unlike a port in use, a log failure does not take the server down: the window stays open to
    // show the trouble while polls are still answered.
    EXPECT_TRUE(form.ServerActive());
    EXPECT_EQ(Find<QLabel>(form, "Label4")->text(), QStringLiteral("Включен"));
    EXPECT_EQ(GetRaw(form.ServerPort(), "/d?k1#x"), kWaitReply);
  }
}

}  // namespace
}  // namespace lumetra::testing
