/*
 * Runs the real program in an X session of its own and lets a test see and click it as a user
 * would. SetUp builds the session first, then starts a copy of the executable from a temporary
 * folder and waits for its port; TearDown undoes this in reverse. Look sorts the windows on screen
 * into tray icon, main window and popup, and the waiting and clicking helpers repeat such looks
 * until a condition holds. Failed waits and clicks carry a dump of the windows and the program's
 * stderr.
 */
#include "desktop/desktop_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/build_paths.hpp"

namespace lumetra::testing {

namespace {

using std::chrono::seconds;

}  // namespace

void DesktopFixture::SetUp() {
  const Launcher& launcher = Launcher::Current();
  std::vector<std::string> tools = XSession::RequiredTools();
  if (launcher.UnderWine()) tools.insert(tools.end(), {"wine", "wineserver"});
  const std::string missing = MissingTools(tools);
  if (!missing.empty())
    GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps.sh installs them)";
  // A listener already on this port would also satisfy the wait at the end of SetUp, even if our
  // program never came up.
  if (!PortRefuses("127.0.0.1", kRelayPort))
    GTEST_SKIP() << "127.0.0.1:800 is taken: run through ctest (private network namespace)";
  // FAIL returns from SetUp, so the program is not launched without a working session.
  try {
    session_ = std::make_unique<XSession>(WithTray());
    if (launcher.UnderWine()) session_->StartWine();
  } catch (const std::exception& error) {
    FAIL() << error.what();
  }

  // The copy's path is kept because TearDown needs it again to stop the program.
  executable_ = folder_.CopyIn(launcher.Executable());
  ProcessOptions options = launcher.Command(executable_);
  options.working_folder = folder_.Path().string();
  options.set_environment = Tools().Environment();
  // Qt wants a private runtime folder; the temporary folder is one (mode 0700).
  options.set_environment.emplace_back("XDG_RUNTIME_DIR", folder_.Path().string());
  // With a session bus Qt could hand the icon to a desktop's notifier service
  // instead of the tray host we watch; a fresh X session has neither, unless
  // the test gives the program a bus of its own. A bus address that leads
  // nowhere, not none: without one, libdbus would start a bus for the display
  // itself where dbus-launch is installed.
  options.unset_environment = {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  options.set_environment.emplace_back("DBUS_SESSION_BUS_ADDRESS",
                                       "unix:path=" + (folder_.Path() / "no-session-bus").string());
  // Runs after the defaults so that the test's own value wins. The old entry is erased first,
  // which leaves one value per name: a test's DBUS_SESSION_BUS_ADDRESS replaces the dead one
  // above.
  for (const auto& variable : program_environment_) {
    std::erase_if(options.set_environment, [&](const auto& set) { return set.first == variable.first; });
    options.set_environment.push_back(variable);
  }
  options.stderr_path = (folder_.Path() / "stderr.txt").string();
  program_ = std::make_unique<ChildProcess>(options);
  ASSERT_TRUE(WaitForPort("127.0.0.1", kRelayPort, seconds(60), program_.get()))
      << "the program did not come up: " << ProgramOutput();
}

// GoogleTest calls this even when SetUp skipped or failed, so program_ may still be null. The
// program goes before the session, whose display it uses.
void DesktopFixture::TearDown() {
  if (program_ && program_->Running()) {
    Launcher::Current().Stop(executable_, {program_->Pid()});
    program_->WaitForExit(seconds(30));
  }
  program_.reset();
  session_.reset();
}

std::string DesktopFixture::ProgramOutput() const {
  return ReadFileText(folder_.Path() / "stderr.txt");
}

// A single pass over windows that may vanish at any moment; a field stays empty when nothing
// matched, and a later match replaces an earlier one.
ProgramOnScreen DesktopFixture::Look() {
  ProgramOnScreen seen;
  const std::vector<XWindow> tray = session_->TrayHostWindows();
  // An unmapped icon does not count, nor does anything while no tray host window exists.
  auto in_tray = [&](const WindowInfo& info) {
    return info.viewable && !tray.empty() && Tools().Inside(info.id, tray);
  };
  // Under Wine the tray icon is a window of Wine's explorer, which docks the
  // icons of the session's Wine programs: here, of ours alone.
  for (const XWindow window : session_->WineExplorerWindows()) {
    const auto info = Tools().Info(window);
    if (info && in_tray(*info)) seen.tray_icon = info;
  }
  for (const XWindow window : Tools().WindowsOf(Pid())) {
    const auto info = Tools().Info(window);
    if (!info) continue;  // gone meanwhile
    if (in_tray(*info)) {
      seen.tray_icon = info;
    } else if (!info->override_redirect) {
      // The main window is reported even while unmapped, so callers who need it on screen must
      // check viewable themselves. Other managed windows are ignored because their caption
      // differs.
      if (Tools().Property(window, "_NET_WM_NAME") == kQuotedCaption) seen.main_window = info;
    } else if (info->viewable) {
      seen.popup = info;
    }
  }
  return seen;
}

::testing::AssertionResult DesktopFixture::WaitFor(
    const std::function<bool(const ProgramOnScreen&)>& wanted, ProgramOnScreen& seen) {
  // The last look stays in seen even when the wait fails.
  const bool held = WaitUntil([&] {
    seen = Look();
    return wanted(seen);
  });
  if (held) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << DescribeWindows();
}

std::string DesktopFixture::DescribeWindows() {
  std::ostringstream text;
  text << "\nwindows of the program (and of Wine's explorer):";
  std::vector<XWindow> windows = Tools().WindowsOf(Pid());
  const std::vector<XWindow> explorer = session_->WineExplorerWindows();
  windows.insert(windows.end(), explorer.begin(), explorer.end());
  for (const XWindow window : windows) {
    const auto info = Tools().Info(window);
    if (!info) continue;
    text << "\n  " << HexId(window) << " in " << HexId(info->parent) << " " << info->width << "x"
         << info->height << "+" << info->x << "+" << info->y
         << (info->viewable ? " viewable" : " unmapped")
         << (info->override_redirect ? " override-redirect" : "")
         << " WM_STATE=" << ManagedState(window)
         << " _NET_WM_STATE=" << Tools().Property(window, "_NET_WM_STATE")
         << " _NET_WM_NAME=" << Tools().Property(window, "_NET_WM_NAME");
  }
  text << "\ntray host windows:";
  for (const XWindow window : session_->TrayHostWindows()) text << " " << HexId(window);
  text << "\nprogram's stderr: " << ProgramOutput();
  return text.str();
}

// The window manager must list the window, and the window must not ask to be left off the taskbar;
// an unlisted window counts as absent whatever its state says.
bool DesktopFixture::OnTaskbar(XWindow window) {
  const auto listed = Tools().WindowList(0, "_NET_CLIENT_LIST");
  if (std::find(listed.begin(), listed.end(), window) == listed.end()) return false;
  return Tools().Property(window, "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR") ==
         std::string::npos;
}

bool DesktopFixture::AnyOnTaskbar() {
  for (const XWindow window : Tools().WindowsOf(Pid()))
    if (OnTaskbar(window)) return true;
  return false;
}

// Gives "Normal" or "Iconic", and an empty string for any other state or when the property is not
// there.
std::string DesktopFixture::ManagedState(XWindow window) {
  const std::string state = Tools().Property(window, "WM_STATE");
  for (const char* known : {"Normal", "Iconic"})
    if (state.find(std::string("window state: ") + known) != std::string::npos) return known;
  return {};
}

::testing::AssertionResult DesktopFixture::ClickWhereShown(XWindow window, int button,
                                                           std::optional<int> x,
                                                           std::optional<int> y) {
  XPointer::Click click = XPointer::Click::kNotShown;
  // Only kNotShown is tried again. A window that is gone ends the wait at once, since its id will
  // not come back, and the message below tells the two failures apart.
  WaitUntil([&] {
    click = Pointer().ClickInside(window, button, x, y);
    return click != XPointer::Click::kNotShown;
  });
  if (click == XPointer::Click::kDone) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << (click == XPointer::Click::kGone ? "gone before the click: "
                                             : "the screen never showed the window there: ")
         << HexId(window) << DescribeWindows();
}

::testing::AssertionResult DesktopFixture::ClickTrayIcon(int button) {
  // Looked for anew each time: the icon a look found may be gone meanwhile.
  ProgramOnScreen seen;
  // The click is made inside the condition, so the wait ends with the first one that lands. Unlike
  // in ClickWhereShown, a window that is gone leads to another look, which may find a new icon.
  return WaitFor(
      [&](const ProgramOnScreen& s) {
        return s.tray_icon && Pointer().ClickInside(s.tray_icon->id, button) == XPointer::Click::kDone;
      },
      seen);
}

// ASSERT_TRUE returns from the function without a value, hence void and an output parameter. On
// failure shown is left untouched, so callers should check for a fatal failure before using it.
void DesktopFixture::ShowFromTray(WindowInfo& shown) {
  ASSERT_TRUE(ClickTrayIcon(1)) << "no tray icon of ours showed in the tray host to click";
  ProgramOnScreen seen;
  ASSERT_TRUE(WaitFor(
      [](const ProgramOnScreen& s) { return s.main_window && s.main_window->viewable; }, seen))
      << "a left click on the tray icon did not show the window";
  shown = *seen.main_window;
}

// Waits up to 30 seconds for the program to end by itself; -1 means that no exit code was
// obtained.
int DesktopFixture::ExitCode() { return program_->WaitForExit(seconds(30)).value_or(-1); }

std::filesystem::path DesktopFixture::Artifact(const std::string& name) {
  // The Windows build's test run keeps its screenshots in its own folder.
  const char* chosen = std::getenv("LUMETRA_ARTIFACTS_DIR");
  // An empty variable counts as unset. Both branches are made std::string so that the conditional
  // has one type.
  const std::filesystem::path folder =
      chosen != nullptr && *chosen != '\0' ? std::string(chosen) : std::string(BuildDir()) + "/artifacts";
  std::filesystem::create_directories(folder);
  return folder / name;
}

}  // namespace lumetra::testing
