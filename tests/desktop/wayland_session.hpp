#pragma once
// A Wayland desktop of its own for one test: weston with its headless back
// end, its socket in the test's private runtime folder. What the program asks
// of the compositor is read from its own protocol trace (WAYLAND_DEBUG=client
// on its stderr): Wayland lets no other client look at its windows.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"

namespace lumetra::testing {

class WaylandSession {
 public:
  static std::vector<std::string> RequiredTools() { return {"weston"}; }

  /// Starts weston with `runtime_folder` (mode 0700) as its XDG_RUNTIME_DIR
  /// and waits until its socket takes connections. Throws std::runtime_error
  /// with weston's output when it does not come up.
  explicit WaylandSession(const std::filesystem::path& runtime_folder);
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  /// What a program on this compositor gets: the socket, the runtime folder,
  /// Qt's Wayland platform, and its protocol trace on stderr.
  std::vector<std::pair<std::string, std::string>> Environment() const;
  std::string Output() const;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<ChildProcess> compositor_;
};

/// The program's main window (the toplevel titled "Quorvex Lumetra") as its
/// protocol trace shows it at the trace's end.
struct WaylandWindow {
  bool exists = false;     ///< a toplevel of ours is there
  bool has_content = false;  ///< its surface holds a buffer: the compositor can show it
  bool minimise_asked = false;  ///< the program asked for it to be minimised
};
WaylandWindow MainWindowInTrace(const std::string& trace);

}  // namespace lumetra::testing
