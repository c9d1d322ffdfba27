#include "shell/window_system.hpp"

#include "shell/display_probe.hpp"
#include "shell/environment_value.hpp"

#include <QGuiApplication>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <utility>

#include "shell_common/texts.hpp"

namespace lumetra {

namespace {

constexpr const char* kOffscreen = "offscreen";

// The items of a QT_QPA_PLATFORM list, in order, each a platform that may
// carry arguments ("xcb:dpi=96").
std::vector<std::string> PlatformItems(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream stream(list);
  for (std::string item; std::getline(stream, item, ';');) items.push_back(item);
  return items;
}

// An item's platform, without its arguments.
std::string PlatformName(const std::string& item) { return item.substr(0, item.find(':')); }

// The platform names of a QT_QPA_PLATFORM list, in order.
std::vector<std::string> PlatformNames(const std::string& list) {
  std::vector<std::string> names;
  for (const std::string& item : PlatformItems(list)) names.push_back(PlatformName(item));
  return names;
}

bool ListsPlatform(const std::string& list, const std::string& platform) {
  const std::vector<std::string> names = PlatformNames(list);
  return std::find(names.begin(), names.end(), platform) != names.end();
}

// "offscreen" and "minimal" open no window and never fail.
bool ListsWindowless(const std::string& list) {
  return ListsPlatform(list, kOffscreen) || ListsPlatform(list, "minimal");
}

// What Qt said while the platforms were tried, held until it is known whether
// any opened. Guarded: the platform Qt opens may start threads of its own
// (the X event reader, D-Bus) that could say something meanwhile.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::mutex held_mutex;
std::vector<HeldMessage> held_messages;  // guarded by held_mutex
QtMessageHandler previous_handler = nullptr;  // set before the handler is installed

std::vector<HeldMessage> TakeHeldMessages() {
  const std::lock_guard<std::mutex> lock(held_mutex);
  return std::exchange(held_messages, {});
}

// What was held goes out after all, each as Qt would have written it.
void Release(const std::vector<HeldMessage>& messages) {
  for (const HeldMessage& held : messages) {
    const QByteArray category = QByteArray::fromStdString(held.category);
    const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
    if (previous_handler != nullptr) previous_handler(held.type, context, held.text);
  }
}

// Held: all but debug output. What the platforms say of themselves comes in
// several categories ("qt.qpa.xcb", the Wayland plugin's "default") and as
// info ("Could not load the Qt platform plugin"). A fatal message ends the
// program once its handler returns: it goes out at once, after what was held.
void HoldPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) Release(TakeHeldMessages());
  if (type == QtDebugMsg || type == QtFatalMsg) {
    if (previous_handler != nullptr) previous_handler(type, context, text);
    return;
  }
  const std::lock_guard<std::mutex> lock(held_mutex);
  held_messages.push_back({type, context.category != nullptr ? context.category : "", text});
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
  if (ListsWindowless(list)) return list;  // the user asked for no window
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
  if (ListsWindowless(first_asked)) return {};  // the user asked for no window
  // The displays in the order their platforms were tried, as Qt's reasons come.
  std::string tried;
  auto name = [&tried](const char* kind, const std::string& display) {
    if (display.empty()) return;
    tried += tried.empty() ? "" : " nor ";
    tried += std::string(kind) + " \"" + display + "\"";
  };
  for (const std::string& platform : PlatformNames(PlatformsToTry(environment))) {
    if (platform == "wayland") name("Wayland display", environment.wayland_display);
    if (platform == "xcb") name("X display", environment.x_display);
  }
  if (tried.empty() && first_asked.empty()) return {};  // no display to open
  if (tried.empty()) tried = "platform \"" + first_asked + "\"";

  std::string line = std::string(texts::kWindowCaption) + ": no window: could not open " + tried;
  std::string said;
  for (const std::string& reason : reasons) said += (said.empty() ? "" : "; ") + reason;
  if (!said.empty()) line += " (" + said + ")";
  line += "; serving polls without a window";
  return line;
}

// The platforms to try, less those whose display is named but does not
// answer in time, or that would end the program where they cannot start;
// why each was left out goes to `reasons`, in the order they would have
// been tried. Asked in order, and only until one answers: Qt opens that one,
// and asking the next (an X display in a Wayland session may start Xwayland
// only to be asked) would only cost time.
std::string PlatformsThatCanOpen(const DisplayEnvironment& environment, std::vector<std::string>& reasons) {
  const auto ask = [&environment](const std::string& platform, const std::string& item) -> DisplayProbe {
    if (platform == "xcb" && !environment.x_display.empty())
      return AskXDisplay(environment.x_display, kDisplayAnswerDeadline);
    if (platform == "wayland" && !environment.wayland_display.empty())
      return AskWaylandDisplay(environment.wayland_display, EnvironmentValue("XDG_RUNTIME_DIR"),
                               kDisplayAnswerDeadline);
    if (EndsTheProgramWhenItFails(platform)) return StartPlatform(item, kPlatformStartDeadline);
    return {};
  };
  std::string kept;
  bool one_answered = false;
  for (const std::string& item : PlatformItems(PlatformsToTry(environment))) {
    if (!one_answered) {
      DisplayProbe probe = ask(PlatformName(item), item);
      if (!probe.silence.empty()) {
        reasons.push_back(std::move(probe.silence));
        continue;
      }
      one_answered = probe.answered;
    }
    kept += (kept.empty() ? "" : ";") + item;
  }
  return kept;
}

WindowSystemOpening::WindowSystemOpening() : environment_(DisplayEnvironment::OfProcess()) {
  // The variable is made now, while this is the only thread: setting it again
  // in Open, with the relay's threads running, then only swaps its value,
  // where adding it could move the environment under a thread reading it.
  ::setenv("QT_QPA_PLATFORM", environment_.qt_platform.c_str(), /*overwrite=*/1);
  // A platform that would end the program where it cannot start is tried in
  // a forked child, which must not be forked from a program whose threads
  // may hold locks the child then needs: those are asked now, before the
  // relay starts (at most 10 s each, and only where the user names them).
  for (const std::string& item : PlatformItems(PlatformsToTry(environment_))) {
    if (EndsTheProgramWhenItFails(PlatformName(item))) {
      Open();
      break;
    }
  }
}

void WindowSystemOpening::Open() {
  if (opened_) return;
  opened_ = true;
  ::setenv("QT_QPA_PLATFORM", PlatformsThatCanOpen(environment_, left_out_reasons_).c_str(), /*overwrite=*/1);
  // Where warnings or criticals are made fatal, Qt ends the program once
  // their handler returns: nothing may be held back then.
  if (!EnvironmentValue("QT_FATAL_WARNINGS").empty() || !EnvironmentValue("QT_FATAL_CRITICALS").empty()) return;
  previous_handler = qInstallMessageHandler(HoldPlatformMessages);
  holding_ = true;
}

WindowSystemOpening::~WindowSystemOpening() { Finish(); }

void WindowSystemOpening::Finish() {
  if (finished_) return;
  finished_ = true;
  if (holding_) qInstallMessageHandler(previous_handler);
  // QT_QPA_PLATFORM keeps the list (Qt's threads may read the environment by
  // now). The fresh copy after a failed download gets the environment as the
  // program started (KeepStartingEnvironment) and chooses anew.

  const std::vector<HeldMessage> held_back = TakeHeldMessages();
  std::vector<std::string> reasons = left_out_reasons_;
  for (const HeldMessage& held : held_back) {
    // "Could not load the Qt platform plugin ..." adds nothing to the reason.
    if (held.category != "qt.qpa.plugin") reasons.push_back(held.text.toStdString());
  }
  const std::string line = NoWindowLine(environment_, QGuiApplication::platformName(), reasons);
  if (!line.empty()) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  } else {
    // A window system opened after another did not: what Qt said of that one
    // goes out as Qt would have written it.
    Release(held_back);
  }
}

}  // namespace lumetra
