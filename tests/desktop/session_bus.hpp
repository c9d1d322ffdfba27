#pragma once
// A private D-Bus session bus for one test (dbus-daemon on a socket in the
// test's own folder) and, on it, the stand-in StatusNotifierWatcher a Linux
// desktop's panel would run. The program started with Environment() then
// shows its tray icon as a StatusNotifierItem on this bus.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"

namespace lumetra::testing {

class SessionBus {
 public:
  static std::vector<std::string> RequiredTools() { return {"dbus-daemon"}; }

  /// Starts the bus in `folder` and waits until it takes connections; then
  /// the stand-in watcher when `with_watcher`, waited for until it holds its
  /// name. Throws std::runtime_error with their output when either does not
  /// come up.
  SessionBus(const std::filesystem::path& folder, bool with_watcher);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  const std::string& Address() const { return address_; }
  /// DBUS_SESSION_BUS_ADDRESS for the program.
  std::pair<std::string, std::string> Environment() const { return {"DBUS_SESSION_BUS_ADDRESS", address_}; }

  /// The bus names of the items that registered with the watcher, in order
  /// (a name again each time an item registers again).
  std::vector<std::string> Registrations() const;
  /// Waits until at least `count` registrations have been seen; the last's name.
  std::optional<std::string> WaitForRegistrations(size_t count) const;
  /// True when the watcher saw `name` leave the bus after it registered last.
  bool SawLeave(const std::string& name) const;
  /// Everything the watcher and the bus wrote, for failure messages.
  std::string Output() const;

 private:
  std::vector<std::string> WatcherLines() const;

  std::filesystem::path folder_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<ChildProcess> watcher_;
};

}  // namespace lumetra::testing
