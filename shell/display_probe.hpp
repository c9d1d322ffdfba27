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

/// Empty when the X display `display` (as DISPLAY names it) answers the
/// start of a connection within `deadline`, or when there is nothing to ask
/// (nothing listens there, or it is named in a form not asked here, such as
/// a host name to look up): Qt then says itself why it cannot open it.
/// Otherwise why it is left out.
std::string XDisplaySilence(const std::string& display, std::chrono::milliseconds deadline);

/// The same for the Wayland display `display` (WAYLAND_DISPLAY: a socket name
/// in `runtime_folder`, or an absolute path), asked for one round trip.
std::string WaylandDisplaySilence(const std::string& display, const std::string& runtime_folder,
                                  std::chrono::milliseconds deadline);

/// True for the Qt platforms that end the program (abort) when they cannot
/// start, rather than letting Qt go on to the next one.
bool EndsTheProgramWhenItFails(const std::string& platform);

/// Empty when Qt can start `platform` in a child process of ours within
/// `deadline`; otherwise why not (what the platform said last). Call before
/// any thread is started: it forks.
std::string PlatformFailure(const std::string& platform, std::chrono::milliseconds deadline);

}  // namespace lumetra
