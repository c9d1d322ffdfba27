#include "desktop/x_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "support/build_paths.hpp"

namespace lumetra::testing {

namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Reads what Xvfb writes to -displayfd: its display number and a newline,
// once it accepts connections. Empty when it ends or the deadline passes first.
std::string ReadDisplayNumber(int fd, ChildProcess& server) {
  const auto deadline = steady_clock::now() + seconds(30);
  std::string number;
  while (number.find('\n') == std::string::npos && steady_clock::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) {
      if (!server.Running()) return {};
      continue;
    }
    char chunk[16];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return {};
    number.append(chunk, static_cast<size_t>(got));
  }
  if (number.find('\n') == std::string::npos) return {};
  return number.substr(0, number.find('\n'));
}

}  // namespace

std::vector<std::string> XSession::RequiredTools() {
  return {"Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "xprop", "wmctrl", "import"};
}

XSession::XSession(bool with_tray) {
  StartServer();
  StartWindowManager();
  if (with_tray) StartTrayHost();
}

XSession::~XSession() {
  if (wine_started_) {
    // Wine's processes of this prefix go with their server, before the display.
    ChildProcess(OnDisplay("wineserver", {"-k"}, "wineserver-k.txt")).WaitForExit(seconds(60));
  }
  EndHelper(tray_host_);
  EndHelper(window_manager_);
  pointer_.reset();
  EndHelper(server_);
}

ProcessOptions XSession::OnDisplay(const std::string& tool, std::vector<std::string> arguments,
                                   const std::string& log) const {
  ProcessOptions options;
  options.executable = FindTool(tool);
  options.arguments = std::move(arguments);
  options.set_environment = tools_.Environment();
  // The user's own settings stay out: every run sees the packages' defaults.
  options.set_environment.emplace_back("XDG_CONFIG_HOME", scratch_.Path().string());
  options.set_environment.emplace_back("XDG_CACHE_HOME", scratch_.Path().string());
  options.unset_environment = {"WAYLAND_DISPLAY"};
  options.stdout_path = (scratch_.Path() / log).string();
  options.stderr_path = options.stdout_path + ".err";
  return options;
}

std::string XSession::Log(const std::string& name) const {
  const auto path = scratch_.Path() / name;
  return ReadFileText(path) + ReadFileText(path.string() + ".err");
}

void XSession::StartServer() {
  // Xvfb picks a free display number itself and writes it to the pipe once it
  // is ready: no guessing, no race with other tests doing the same.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe");
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  // -noreset: the server would otherwise reset whenever its last client
  // leaves, and a program connecting just then is turned away.
  const std::vector<std::string> arguments{"-displayfd",  "3",
                                           "-screen",     "0",
                                           "1024x768x24", "-nolisten",
                                           "tcp",         "-noreset"};
  ProcessOptions options = OnDisplay("Xvfb", arguments, "xvfb.txt");
  options.handed_descriptor = write_end.Get();  // Xvfb's descriptor 3: this one end only
  server_ = std::make_unique<ChildProcess>(options);
  write_end.Reset();
  const std::string number = ReadDisplayNumber(read_end.Get(), *server_);
  if (number.empty()) throw std::runtime_error("Xvfb did not start: " + Log("xvfb.txt"));
  tools_ = XTools(":" + number, scratch_.Path());
  pointer_ = std::make_unique<XPointer>(tools_.Display());
}

void XSession::StartWindowManager() {
  // openbox announces itself on the root window early, but windows mapped
  // while it is still starting can slip past it and stay unmanaged for good.
  // It runs the --startup command once it manages the screen: wait for that.
  const auto ready = scratch_.Path() / "openbox-ready";
  window_manager_ = std::make_unique<ChildProcess>(
      OnDisplay("openbox", {"--startup", "touch " + ready.string()}, "openbox.txt"));
  if (!WaitUntil([&] { return std::filesystem::exists(ready); }))
    throw std::runtime_error("openbox did not start on " + tools_.Display() + ": " +
                             Log("openbox.txt"));
}

void XSession::StartTrayHost() {
  const std::vector<std::string> arguments{"--edge",      "top",   "--align", "right",
                                           "--widthtype", "pixel", "--width", "120",
                                           "--height",    "24"};
  tray_host_ = std::make_unique<ChildProcess>(OnDisplay("trayer", arguments, "trayer.txt"));
  const bool owned = WaitUntil([this] { return SystemTrayOwned(tools_.Display()); });
  if (!owned) throw std::runtime_error("trayer did not take the tray: " + Log("trayer.txt"));
}

void XSession::EndTrayHost() {
  EndHelper(tray_host_);
  if (!WaitUntil([this] { return !SystemTrayOwned(tools_.Display()); }))
    throw std::runtime_error("the tray stayed owned after trayer ended");
}

int XSession::RunOnDisplay(const std::string& tool, std::vector<std::string> arguments) {
  ChildProcess run(OnDisplay(tool, std::move(arguments), "run-on-display.txt"));
  return run.WaitForExit(seconds(60)).value_or(-1);
}

void XSession::StartWine() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr || *prefix == '\0')
    throw std::runtime_error("WINEPREFIX names no prefix of the test's own");
  // The server stays (-p) between the program's copies; booting the prefix
  // starts Wine's services and, on this display, the explorer. The first
  // boot of a new prefix creates it, which takes a minute or two.
  wine_started_ = true;
  ChildProcess ready(OnDisplay("sh", {std::string(SourceDir()) + "/tests/wine_prefix.sh", "-p"}, "wine-prefix.txt"));
  if (ready.WaitForExit(seconds(300)) != 0)
    throw std::runtime_error("Wine did not start: " + Log("wine-prefix.txt"));
}

std::vector<XWindow> XSession::WineExplorerWindows() {
  return wine_started_ ? tools_.WindowsOfClass("explorer.exe") : std::vector<XWindow>{};
}

std::vector<XWindow> XSession::TrayHostWindows() {
  return tray_host_ ? tools_.WindowsOf(tray_host_->Pid()) : std::vector<XWindow>{};
}

bool SystemTrayOwned(const std::string& display) {
  // None of the command-line tools tells a selection's owner; ask the server.
  int screen = 0;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(display.c_str(), &screen), &xcb_disconnect);
  if (xcb_connection_has_error(connection.get())) return false;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(
          connection.get(),
          xcb_intern_atom(connection.get(), 0, static_cast<uint16_t>(name.size()), name.c_str()),
          nullptr),
      &std::free);
  if (!atom) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(connection.get(),
                                    xcb_get_selection_owner(connection.get(), atom->atom), nullptr),
      &std::free);
  return owner && owner->owner != XCB_NONE;
}

}  // namespace lumetra::testing
