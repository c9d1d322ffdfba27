#pragma once
// The self-restart after a failed download: launch a fresh copy of the
// program, end this process at once. The relay has switched the server off
// before it asks for a restart, so the fresh copy finds port 800 free.

#include <functional>
#include <string>

namespace lumetra {

/// The running program's image, whatever has become of its file since.
inline constexpr const char* kRunningImage = "/proc/self/exe";

struct RestartSteps {
  std::string executable = kRunningImage;                  ///< what to launch, without arguments
  std::function<void(const std::string&)> report_failure;  ///< shows the text; returns when dismissed
};

/// `own_path` when it still names the file of `running_image` (same device
/// and inode), else `running_image`: a program file that was removed or
/// replaced since the start is not ours to launch any more.
std::string ChooseExecutable(const std::string& own_path, const std::string& running_image);

/// What a restart launches: the program file by its own path, read now from
/// the running image, so the fresh copy carries the program's name (the
/// kernel names a process after the file it was started from); the running
/// image itself when that file is gone or is another program by now.
std::string FreshCopyExecutable();

/// Keeps the environment as it is now for the fresh copy. Call while the
/// program is single-threaded, before it changes its environment with the
/// relay's threads running (the window system's choice): the launch on a
/// worker then reads none of what another thread may be changing.
void KeepStartingEnvironment();

/// Launches `steps.executable` (current folder and
/// environment inherited, none of our descriptors), reports a failed launch
/// with texts::kRestartFailedText, then ends the process with exit code 0
/// without any clean-up. Never returns.
[[noreturn]] void RestartProgram(const RestartSteps& steps);

}  // namespace lumetra
