/*
 * Drives and inspects an X desktop by running command-line tools and turning their printed text
 * into window ids, numbers and strings. Run starts one tool, waits for it and returns its output;
 * the queries parse that text with the helpers above them, while the actions only check that the
 * run succeeded. No window state is kept between calls, so each query asks the X server anew. All
 * runs of one object write to the same two files in its scratch folder, so calls on it must not
 * overlap.
 */
#include "desktop/x_tools.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string_view>
#include <thread>

#include "support/process.hpp"

namespace lumetra::testing {

namespace {

// The number after `label` on its line of xwininfo's report ("  Width: 362").
std::optional<long> Field(const std::string& report, const std::string& label) {
  // The line break and the two-space indent tie the label to the start of its line, so a label
  // that ends in the same word does not match.
  const size_t at = report.find("\n  " + label + ":");
  if (at == std::string::npos) return std::nullopt;
  // The 4 is the line break, two spaces and colon around the label: for "Width" the number is read
  // from 9 characters past the match. Base 0 takes decimal as well as 0x numbers.
  return std::strtol(report.c_str() + at + label.size() + 4, nullptr, 0);
}

std::string Line(const std::string& report, const std::string& label) {
  const size_t at = report.find("\n  " + label + ":");
  if (at == std::string::npos) return {};
  const size_t from = at + label.size() + 4;
  // On a last line without a line break the count becomes huge, and substr cuts it off at the end
  // of the report.
  return report.substr(from, report.find('\n', from) - from);
}

std::vector<XWindow> HexIds(const std::string& text) {
  static const std::regex kId("0x[0-9a-fA-F]+");
  std::vector<XWindow> ids;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kId); it != std::sregex_iterator();
       ++it)
    ids.push_back(std::stoul(it->str(), nullptr, 16));
  return ids;
}

}  // namespace

std::string FindTool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  // Folders are tried in PATH's order and the first executable match wins; without PATH the two
  // usual folders are searched.
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + tool;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string MissingTools(const std::vector<std::string>& tools) {
  std::string missing;
  for (const auto& tool : tools)
    if (FindTool(tool).empty()) missing += (missing.empty() ? "" : " ") + tool;
  return missing;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The condition is asked before the clock, so it runs at least once even with a timeout of
    // zero. One that blocks can overrun the deadline.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // X tells a watcher nothing without a connection of its own: look again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string HexId(XWindow window) {
  std::ostringstream text;
  text << "0x" << std::hex << window;
  return text.str();
}

XTools::XTools(std::string display, std::filesystem::path scratch)
    : display_(std::move(display)), scratch_(std::move(scratch)) {}

std::vector<std::pair<std::string, std::string>> XTools::Environment() const {
  return {{"DISPLAY", display_}};
}

std::optional<std::string> XTools::Run(const std::string& tool,
                                       const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.executable = FindTool(tool);
  options.arguments = arguments;
  options.set_environment = Environment();
  options.unset_environment = {"WAYLAND_DISPLAY"};
  options.stdout_path = (scratch_ / "tool-out.txt").string();
  options.stderr_path = (scratch_ / "tool-err.txt").string();
  ChildProcess process(options);
  // A non-zero exit and a timeout look the same to the caller, and whatever the tool had printed
  // by then is dropped.
  if (process.WaitForExit(std::chrono::seconds(30)) != 0) return std::nullopt;
  return ReadFileText(options.stdout_path);
}

std::optional<WindowInfo> XTools::Info(XWindow window) {
  // -children adds the parent to the geometry and state -stats gives.
  const auto report = Run("xwininfo", {"-children", "-stats", "-id", HexId(window)});
  if (!report) return std::nullopt;
  WindowInfo info;
  info.id = window;
  const auto parent = HexIds(Line(*report, "Parent window id"));
  // The root window's parent is printed as 0x0, so 0 stands both for "no parent" and for a report
  // without that line; Inside ends its walk on it.
  info.parent = parent.empty() ? 0 : parent.front();
  info.x = static_cast<int>(Field(*report, "Absolute upper-left X").value_or(0));
  info.y = static_cast<int>(Field(*report, "Absolute upper-left Y").value_or(0));
  info.width = static_cast<int>(Field(*report, "Width").value_or(0));
  info.height = static_cast<int>(Field(*report, "Height").value_or(0));
  info.viewable = Line(*report, "Map State").find("IsViewable") != std::string::npos;
  info.override_redirect =
      Line(*report, "Override Redirect State").find("yes") != std::string::npos;
  return info;
}

std::vector<XWindow> XTools::WindowsOf(pid_t pid) {
  return Search({"--pid", std::to_string(pid)});
}

std::vector<XWindow> XTools::WindowsOfClass(const std::string& name) {
  // xdotool takes a pattern: the name is matched whole and literally.
  std::string pattern = "^";
  // Characters with a meaning in a regular expression get a backslash: "a.b" becomes "^a\.b$",
  // which does not match "axb".
  for (const char c : name) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return Search({"--class", pattern + "$"});
}

std::vector<XWindow> XTools::Search(std::vector<std::string> criteria) {
  // xdotool answers 1 when it finds nothing: that is an empty list too.
  criteria.insert(criteria.begin(), "search");
  const auto found = Run("xdotool", criteria);
  std::vector<XWindow> windows;
  // A failed run lands here too, so callers cannot tell it from a search without matches.
  if (!found) return windows;
  std::istringstream lines(*found);
  // xdotool prints one decimal id per line, unlike the hexadecimal ids HexIds reads.
  for (XWindow window = 0; lines >> window;) windows.push_back(window);
  return windows;
}

std::string XTools::Property(XWindow window, const std::string& property) {
  std::vector<std::string> arguments{"-notype"};
  if (window == 0) {
    arguments.push_back("-root");
  } else {
    arguments.insert(arguments.end(), {"-id", HexId(window)});
  }
  arguments.push_back(property);
  const auto answer = Run("xprop", arguments).value_or("");
  // "NAME = value", "NAME: window id # ..." or "NAME:  not found."
  const size_t value = answer.find_first_of("=:", property.size());
  if (answer.find("not found.") != std::string::npos || value == std::string::npos) return {};
  std::string text = answer.substr(value + 1);
  text.erase(0, text.find_first_not_of(' '));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::vector<XWindow> XTools::WindowList(XWindow window, const std::string& property) {
  // "window id # 0x400003, 0x600013" gives two ids; an unset property gives an empty list.
  return HexIds(Property(window, property));
}

bool XTools::Inside(XWindow window, const std::vector<XWindow>& ancestors) {
  // Up the tree until the root, whose parent is none.
  for (XWindow at = window; at != 0;) {
    if (std::find(ancestors.begin(), ancestors.end(), at) != ancestors.end()) return true;
    // Each level costs one xwininfo run. A window that vanishes during the walk counts as not
    // inside.
    const auto info = Info(at);
    if (!info) return false;
    at = info->parent;
  }
  return false;
}

bool XTools::Minimize(XWindow window) {
  // True means that xdotool accepted the request, not that the window is already minimized; a
  // caller that needs the new state has to wait for it.
  return Run("xdotool", {"windowminimize", std::to_string(window)}).has_value();
}

bool XTools::Activate(XWindow window) {
  return Run("xdotool", {"windowactivate", std::to_string(window)}).has_value();
}

bool XTools::Close(XWindow window) {
  // The window manager's close, as its title-bar button does it: WM_DELETE_WINDOW.
  return Run("wmctrl", {"-i", "-c", HexId(window)}).has_value();
}

bool XTools::Screenshot(XWindow window, const std::filesystem::path& png, bool with_frame) {
  std::vector<std::string> arguments{"-silent", "-window", HexId(window)};
  if (with_frame) arguments.push_back("-frame");
  // The "png:" prefix fixes the format whatever the file's extension.
  arguments.push_back("png:" + png.string());
  return Run("import", arguments).has_value();
}

}  // namespace lumetra::testing
