#include "desktop/session_bus.hpp"

#include <sstream>
#include <stdexcept>

#include "desktop/x_tools.hpp"
#include "support/build_paths.hpp"

namespace lumetra::testing {

SessionBus::SessionBus(const std::filesystem::path& folder, bool with_watcher) : folder_(folder) {
  const std::filesystem::path socket = folder_ / "session-bus";
  address_ = "unix:path=" + socket.string();
  ProcessOptions daemon;
  daemon.executable = FindTool("dbus-daemon");
  daemon.arguments = {"--session", "--nofork", "--nopidfile", "--address=" + address_};
  daemon.stdout_path = (folder_ / "dbus-daemon.txt").string();
  daemon.stderr_path = daemon.stdout_path;
  daemon_ = std::make_unique<ChildProcess>(daemon);
  // The wait also ends when the daemon exits, so a failed start is reported without sitting out
  // the deadline. The socket is then tried once more to tell which of the two ended the wait.
  if (!WaitUntil([&] { return UnixSocketAccepts(socket) || !daemon_->Running(); }) || !UnixSocketAccepts(socket))
    throw std::runtime_error("dbus-daemon did not come up: " + Output());
  if (!with_watcher) return;

  ProcessOptions watcher;
  watcher.executable = std::string(BuildDir()) + "/lumetra-stand-in-watcher";
  watcher.set_environment = {Environment()};
  watcher.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  watcher.stdout_path = (folder_ / "watcher.txt").string();
  watcher.stderr_path = (folder_ / "watcher-stderr.txt").string();
  watcher_ = std::make_unique<ChildProcess>(watcher);
  // The watcher prints "ready" after it has taken its bus name, so past this point a program
  // started on the bus finds it.
  const auto ready = [&] {
    const auto lines = WatcherLines();
    return !lines.empty() && lines.front() == "ready";
  };
  if (!WaitUntil([&] { return ready() || !watcher_->Running(); }) || !ready())
    throw std::runtime_error("the stand-in watcher did not come up: " + Output());
}

// The watcher is a client of the bus, so it is ended while the bus still runs.
SessionBus::~SessionBus() {
  EndHelper(watcher_);
  EndHelper(daemon_);
}

std::vector<std::string> SessionBus::WatcherLines() const {
  std::vector<std::string> lines;
  std::istringstream text(ReadFileText(folder_ / "watcher.txt"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> SessionBus::Registrations() const {
  std::vector<std::string> names;
  for (const std::string& line : WatcherLines()) {
    std::istringstream words(line);
    std::string verb, name;
    // From "registered :1.5 :1.7" this keeps ":1.5"; "ready" has no second word, so the read fails
    // and the line is passed over.
    if (words >> verb >> name && verb == "registered") names.push_back(name);
  }
  return names;
}

// `count` must be at least 1, as back() needs an element. When more than `count` have come, the
// name is the newest one's.
std::optional<std::string> SessionBus::WaitForRegistrations(size_t count) const {
  std::vector<std::string> seen;
  if (!WaitUntil([&] {
        seen = Registrations();
        return seen.size() >= count;
      }))
    return std::nullopt;
  return seen.back();
}

bool SessionBus::SawLeave(const std::string& name) const {
  bool left = false;
  for (const std::string& line : WatcherLines()) {
    // The last matching line decides, so registered, unregistered, registered gives false. The
    // space after the name keeps ":1.1" from matching a line about ":1.10".
    if (line.rfind("registered " + name + " ", 0) == 0) left = false;
    if (line == "unregistered " + name) left = true;
  }
  return left;
}

std::string SessionBus::Output() const {
  return "\nbus: " + ReadFileText(folder_ / "dbus-daemon.txt") +
         "\nwatcher: " + ReadFileText(folder_ / "watcher.txt") +
         ReadFileText(folder_ / "watcher-stderr.txt");
}

}  // namespace lumetra::testing
