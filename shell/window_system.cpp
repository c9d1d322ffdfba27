#include "shell/window_system.hpp"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "shell_common/texts.hpp"

namespace lumetra {

namespace {

constexpr const char* kOffscreen = "offscreen";

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool ListsPlatform(const std::string& list, const std::string& platform) {
  std::istringstream items(list);
  std::string item;
  while (std::getline(items, item, ';')) {
    // A platform may carry arguments: "xcb:dpi=96".
    if (item.substr(0, item.find(':')) == platform) return true;
  }
  return false;
}

// What Qt said while the platforms were tried, held until it is known whether
// any opened. Touched only by the main thread before any other thread exists.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::vector<HeldMessage>& HeldMessages() {
  static std::vector<HeldMessage> held;
  return held;
}
QtMessageHandler previous_handler = nullptr;

// What was held goes out after all, each as Qt would have written it.
void ReleaseHeldMessages() {
  for (const HeldMessage& held : HeldMessages()) {
    const QByteArray category = QByteArray::fromStdString(held.category);
    const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
    if (previous_handler != nullptr) previous_handler(held.type, context, held.text);
  }
  HeldMessages().clear();
}

// Held: all but debug output. What the platforms say of themselves comes in
// several categories ("qt.qpa.xcb", the Wayland plugin's "default") and as
// info ("Could not load the Qt platform plugin"). A fatal message ends the
// program once its handler returns: it goes out at once, after what was held.
void HoldPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) ReleaseHeldMessages();
  if (type == QtDebugMsg || type == QtFatalMsg) {
    if (previous_handler != nullptr) previous_handler(type, context, text);
    return;
  }
  HeldMessages().push_back({type, context.category != nullptr ? context.category : "", text});
}

}  // namespace

DisplayEnvironment DisplayEnvironment::OfProcess() {
  return {EnvironmentValue("QT_QPA_PLATFORM"), EnvironmentValue("DISPLAY"),
          EnvironmentValue("WAYLAND_DISPLAY"), EnvironmentValue("XDG_SESSION_TYPE")};
}

std::string PlatformsToTry(const DisplayEnvironment& environment) {
  std::string list;
  auto add = [&list](const std::string& platform) {
    if (platform.empty() || ListsPlatform(list, platform)) return;
    if (!list.empty()) list += ';';
    list += platform;
  };
  add(environment.qt_platform);
  // Those two open no window and never fail: the user asked for that.
  if (ListsPlatform(list, kOffscreen) || ListsPlatform(list, "minimal")) return list;
  const bool wayland = !environment.wayland_display.empty();
  const bool x11 = !environment.x_display.empty();
  const bool wayland_first = wayland && environment.session_type != "x11";
  if (wayland_first) add("wayland");
  if (x11) add("xcb");
  if (wayland) add("wayland");
  add(kOffscreen);
  return list;
}

std::string NoWindowLine(const DisplayEnvironment& environment, const QString& platform_opened,
                         const std::vector<std::string>& reasons) {
  if (platform_opened != QLatin1String(kOffscreen)) return {};
  const std::string first_asked = environment.qt_platform.substr(0, environment.qt_platform.find(';'));
  if (ListsPlatform(first_asked, kOffscreen) || ListsPlatform(first_asked, "minimal"))
    return {};  // the user asked for no window
  std::string tried;
  auto name = [&tried](const char* kind, const std::string& display) {
    if (display.empty()) return;
    tried += tried.empty() ? "" : " nor ";
    tried += std::string(kind) + " \"" + display + "\"";
  };
  name("Wayland display", environment.wayland_display);
  name("X display", environment.x_display);
  if (tried.empty() && environment.qt_platform.empty()) return {};  // no display to open
  if (tried.empty()) tried = "platform \"" + environment.qt_platform + "\"";

  std::string line = std::string(texts::kWindowCaption) + ": no window: could not open " + tried;
  std::string said;
  for (const std::string& reason : reasons) said += (said.empty() ? "" : "; ") + reason;
  if (!said.empty()) line += " (" + said + ")";
  line += "; serving polls without a window";
  return line;
}

WindowSystemOpening::WindowSystemOpening() : environment_(DisplayEnvironment::OfProcess()) {
  ::setenv("QT_QPA_PLATFORM", PlatformsToTry(environment_).c_str(), /*overwrite=*/1);
  HeldMessages().clear();
  previous_handler = qInstallMessageHandler(HoldPlatformMessages);
}

WindowSystemOpening::~WindowSystemOpening() { Finish(); }

void WindowSystemOpening::Finish() {
  if (finished_) return;
  finished_ = true;
  qInstallMessageHandler(previous_handler);
  // QT_QPA_PLATFORM keeps the list (Qt's threads may read the environment by
  // now): the fresh copy after a failed download tries the same platforms in
  // the same order, and its first is still no "offscreen" of the user's.

  std::vector<std::string> reasons;
  for (const HeldMessage& held : HeldMessages()) {
    // "Could not load the Qt platform plugin ..." adds nothing to the reason.
    if (held.category != "qt.qpa.plugin") reasons.push_back(held.text.toStdString());
  }
  const std::string line = NoWindowLine(environment_, QGuiApplication::platformName(), reasons);
  if (!line.empty()) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    HeldMessages().clear();
  } else {
    // A window system opened after another did not: what Qt said of that one
    // goes out as Qt would have written it.
    ReleaseHeldMessages();
  }
}

}  // namespace lumetra
