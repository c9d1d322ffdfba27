#pragma once
// Asks a named display whether it answers before Qt is handed it. Qt waits
// for a display without a deadline: an X server or a compositor that accepts
// the connection and never answers (hung, or a silent program of another user
// on the display's abstract socket) would keep the relay from ever binding
// its port. A display that does not answer in time is left out like one that
// cannot be opened, and the relay serves without a window.

#include <chrono>
#include <string>

namespace lumetra {

/// How long a display has to answer: its connection and its first reply.
inline constexpr std::chrono::seconds kDisplayAnswerDeadline{3};
/// How long a platform that is started in a child has to start: longer, as
/// it loads its libraries and may be on a slow board.
inline constexpr std::chrono::seconds kPlatformStartDeadline{10};

/// What asking a display (or starting a platform) found.
struct DisplayProbe {
  bool answered = false;  ///< it answered in time: Qt can open it
  /// Set when it was reached but did not answer in time (or failed): why it
  /// is left out. Neither this nor `answered`: there was nothing to ask
  /// (nothing listens there, or it is named in a form not asked, such as a
  /// host name to look up), and Qt says itself why it cannot open it.
  std::string silence;
};

/// Asks the X display `display` (as DISPLAY names it) for the start of a
/// connection, with `deadline` for the connection and the first answer.
DisplayProbe AskXDisplay(const std::string& display, std::chrono::milliseconds deadline);

/// The same for the Wayland display `display` (WAYLAND_DISPLAY: a socket name
/// in `runtime_folder`, or an absolute path), asked for one round trip.
DisplayProbe AskWaylandDisplay(const std::string& display, const std::string& runtime_folder,
                               std::chrono::milliseconds deadline);

/// True for the Qt platforms that end the program (abort) when they cannot
/// start, rather than letting Qt go on to the next one.
bool EndsTheProgramWhenItFails(const std::string& platform);

/// Starts `platform` in a child process of ours: answered when Qt started
/// it within `deadline`, else why not (what the platform said last). Call
/// before any thread is started: it forks.
DisplayProbe StartPlatform(const std::string& platform, std::chrono::milliseconds deadline);

}  // namespace lumetra
