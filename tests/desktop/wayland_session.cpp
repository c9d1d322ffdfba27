/*
 * Runs a headless weston on a socket in the given folder and supplies the variables that point a
 * Qt program at it. One of them, WAYLAND_DEBUG, makes the program's libwayland write its protocol
 * messages to stderr. MainWindowInTrace replays such a trace from the first line to the last to
 * tell what has become of the main window.
 */
#include "desktop/wayland_session.hpp"

#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "desktop/x_tools.hpp"
#include "shell_common/texts.hpp"

namespace lumetra::testing {

namespace {

constexpr const char* kSocketName = "wayland-lumetra";

}  // namespace

WaylandSession::WaylandSession(const std::filesystem::path& runtime_folder) : folder_(runtime_folder) {
  ProcessOptions weston;
  weston.executable = FindTool("weston");
  weston.arguments = {"--backend=headless-backend.so", std::string("--socket=") + kSocketName,
                      "--no-config", "--idle-time=0"};
  weston.set_environment = {{"XDG_RUNTIME_DIR", folder_.string()}};
  weston.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
  weston.stdout_path = (folder_ / "weston.txt").string();
  weston.stderr_path = weston.stdout_path;
  compositor_ = std::make_unique<ChildProcess>(weston);
  const std::filesystem::path socket = folder_ / kSocketName;
  // Weston's exit ends the wait too, so a failed start is reported early; the second try of the
  // socket tells the two outcomes apart.
  if (!WaitUntil([&] { return UnixSocketAccepts(socket) || !compositor_->Running(); }) || !UnixSocketAccepts(socket))
    throw std::runtime_error("weston did not come up: " + Output());
}

WaylandSession::~WaylandSession() { EndHelper(compositor_); }

std::vector<std::pair<std::string, std::string>> WaylandSession::Environment() const {
  return {{"WAYLAND_DISPLAY", kSocketName},
          {"XDG_RUNTIME_DIR", folder_.string()},
          {"QT_QPA_PLATFORM", "wayland"},
          {"WAYLAND_DEBUG", "client"}};
}

std::string WaylandSession::Output() const { return ReadFileText(folder_ / "weston.txt"); }

WaylandWindow MainWindowInTrace(const std::string& trace) {
  // Requests as libwayland writes them: "[time]  -> object@id.request(args)"
  // (from libwayland 1.23 "object#id", after the queue's name).
  static const std::regex get_xdg_surface(R"(-> xdg_wm_base[@#]\d+\.get_xdg_surface\(new id xdg_surface[@#](\d+), wl_surface[@#](\d+)\))");
  static const std::regex get_toplevel(R"(-> xdg_surface[@#](\d+)\.get_toplevel\(new id xdg_toplevel[@#](\d+)\))");
  // The pattern itself contains a closing parenthesis followed by a quote, which would end a plain
  // raw string, so this one has the delimiter "re".
  static const std::regex set_title(R"re(-> xdg_toplevel[@#](\d+)\.set_title\("([^"]*)"\))re");
  static const std::regex set_minimized(R"(-> xdg_toplevel[@#](\d+)\.set_minimized\(\))");
  static const std::regex destroy_toplevel(R"(-> xdg_toplevel[@#](\d+)\.destroy\(\))");
  static const std::regex attach(R"(-> wl_surface[@#](\d+)\.attach\((nil|wl_buffer[@#]\d+))");

  // Keyed by object id. A toplevel is tied to its wl_surface in two steps: get_xdg_surface with
  // xdg_surface@20 and wl_surface@18, then get_toplevel on 20 with xdg_toplevel@21, makes 21 lead
  // to 18.
  std::map<std::string, std::string> surface_of_xdg_surface, surface_of_toplevel;
  std::map<std::string, bool> minimise_asked, surface_has_buffer;
  std::string ours;  // the toplevel titled as our window, while it exists
  std::istringstream lines(trace);
  std::smatch found;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, found, get_xdg_surface)) {
      surface_of_xdg_surface[found[1]] = found[2];
    } else if (std::regex_search(line, found, get_toplevel)) {
      surface_of_toplevel[found[2]] = surface_of_xdg_surface[found[1]];
      // Libwayland hands out ids again after objects are destroyed, so a new toplevel must not
      // inherit the flag of an earlier one with its id.
      minimise_asked[found[2]] = false;
    } else if (std::regex_search(line, found, set_title)) {
      if (found[2] == texts::kWindowCaption) ours = found[1];
    } else if (std::regex_search(line, found, set_minimized)) {
      minimise_asked[found[1]] = true;
    } else if (std::regex_search(line, found, destroy_toplevel)) {
      // The destruction of another toplevel leaves ours standing. Once ours is gone, a later one
      // counts only after it gets the caption itself.
      if (found[1] == ours) ours.clear();
    } else if (std::regex_search(line, found, attach)) {
      // The latest attach wins: a buffer followed by nil leaves the surface without content.
      surface_has_buffer[found[1]] = found[2] != "nil";
    }
  }
  WaylandWindow window;
  if (ours.empty()) return window;
  window.exists = true;
  // The lookups give false for a surface that never had an attach, so a window that was created
  // but not drawn exists without content.
  window.has_content = surface_has_buffer[surface_of_toplevel[ours]];
  window.minimise_asked = minimise_asked[ours];
  return window;
}

}  // namespace lumetra::testing
