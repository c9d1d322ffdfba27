#pragma once
// Running a real program from a test: start it with posix_spawn, wait until it
// answers on a port, signal it, read its exit code. Also a temporary folder to
// run a copy of the program in, so the files it writes beside itself land there.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumetra::testing {

/// A fresh folder under the test's temporary folder, removed with all it holds.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "lumetra");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  /// Copies `file` into the folder, permissions included; returns the copy's path.
  std::filesystem::path CopyIn(const std::filesystem::path& file) const;

 private:
  std::filesystem::path path_;
};

struct ProcessOptions {
  std::string executable;
  std::vector<std::string> arguments;  ///< after argv[0], which is `executable`
  std::string working_folder;          ///< empty: the test's own
  std::vector<std::string> unset_environment;  ///< names left out of our environment
  std::vector<std::pair<std::string, std::string>> set_environment;
  std::string stdout_path;  ///< empty: the test's own standard output
  std::string stderr_path;  ///< empty: the test's own standard error
  /// Set: handed to the program as its descriptor 3. Nothing else of the
  /// test's own above standard error reaches the program: a socket a test
  /// holds open would otherwise live on in whatever the program leaves
  /// running (Wine's services outlive the program that started them).
  int handed_descriptor = -1;
};

/// A started program. Killed (SIGKILL) and reaped on destruction if still running.
class ChildProcess {
 public:
  /// Starts the program; throws std::system_error when it cannot.
  explicit ChildProcess(const ProcessOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  /// Sends `signal` unless the program has already been reaped.
  void Signal(int signal);
  /// Waits up to `timeout` for the program's end. Returns its exit code, or
  /// 128 + the signal's number when a signal ended it; nullopt while it runs.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  bool Running() { return !WaitForExit(std::chrono::milliseconds(0)).has_value(); }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;  // readable once the program has ended
  std::optional<int> exit_code_;
};

/// Asks a helper program to end (SIGTERM), gives it ten seconds, then lets it
/// go: the destructor kills what is left. Nothing when there is none.
void EndHelper(std::unique_ptr<ChildProcess>& process);

/// Tries to connect to `address`:`port` until it succeeds or `timeout` has
/// passed; gives up early when `process` is given and has ended.
bool WaitForPort(const std::string& address, uint16_t port, std::chrono::milliseconds timeout,
                 ChildProcess* process = nullptr);

/// The running processes whose program file is `executable`, as /proc shows
/// them: also copies that are not our children, such as a relaunched program.
std::vector<pid_t> ProcessesRunning(const std::filesystem::path& executable);

/// The number a line of /proc/<pid>/status gives for `field` ("Threads",
/// "VmRSS" in kB); -1 when the process or the field is not there.
long ProcessStatusValue(pid_t pid, const std::string& field);

/// True when nothing accepts connections on `address`:`port` right now.
bool PortRefuses(const std::string& address, uint16_t port);

/// True when a program accepts connections on the Unix socket `path` right now.
bool UnixSocketAccepts(const std::filesystem::path& path);

/// The whole content of a file; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& path);

}  // namespace lumetra::testing
