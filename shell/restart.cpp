#include "shell/restart.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <string_view>

#include "shell_common/texts.hpp"

namespace lumetra {

namespace {

// Owns the file actions of one launch.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_;
};

// Owns the attributes of one launch.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_;
};

// Leaves the fresh copy nothing of ours beyond standard input, output and
// error: above all not the listening socket, which would keep port 800 taken
// by a descriptor the fresh copy does not know it has.
bool CloseOurDescriptors(posix_spawn_file_actions_t* actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  return posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) == 0;
#else
  // Without closefrom in the child, mark them close-on-exec here instead; this
  // process ends right after the launch, so nobody misses the descriptors.
  (void)actions;
  const long limit = sysconf(_SC_OPEN_MAX);
  for (int fd = STDERR_FILENO + 1; fd < (limit > 0 ? limit : 1024); ++fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return true;
#endif
}

// Starts the fresh copy with the signal state of a fresh start: we run on a
// worker thread whose signal mask need not be empty, and the mask and the
// ignored signals would otherwise carry over to the new program.
bool ResetSignals(posix_spawnattr_t* attributes) {
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  return posix_spawnattr_setsigmask(attributes, &none) == 0 &&
         posix_spawnattr_setsigdefault(attributes, &all) == 0 &&
         posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

// The environment as the program started, kept by KeepStartingEnvironment;
// empty until then.
std::vector<std::string> kept_variables;
std::vector<char*> kept_environment;

// Launches `executable` without arguments, in our current folder and with the
// environment the program started with, and does not wait for it. Returns false when it could not be
// started: glibc's posix_spawn reports a failed exec as its result.
bool LaunchDetached(const std::string& executable) {
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return false;
  if (!CloseOurDescriptors(actions.get()) || !ResetSignals(attributes.get())) return false;

  // The fresh copy's own name, not "/proc/self/exe", also when it is launched
  // from the running image: window systems and Qt take the name from argv[0].
  std::error_code unresolved;
  std::string name = std::filesystem::read_symlink(executable, unresolved).string();
  if (unresolved || name.empty()) name = executable;
  // A removed program file reads back as "<path> (deleted)": the name is the path.
  constexpr std::string_view kRemoved = " (deleted)";
  if (name.ends_with(kRemoved)) name.resize(name.size() - kRemoved.size());
  char* const argv[] = {const_cast<char*>(name.c_str()), nullptr};
  pid_t child = 0;
  char* const* environment = kept_environment.empty() ? environ : kept_environment.data();
  return posix_spawn(&child, executable.c_str(), actions.get(), attributes.get(), argv, environment) == 0;
}

}  // namespace

void KeepStartingEnvironment() {
  for (char** variable = environ; *variable != nullptr; ++variable) kept_variables.emplace_back(*variable);
  for (std::string& variable : kept_variables) kept_environment.push_back(variable.data());
  kept_environment.push_back(nullptr);
}

std::string ChooseExecutable(const std::string& own_path, const std::string& running_image) {
  struct stat own {};
  struct stat running {};
  if (own_path.empty() || stat(own_path.c_str(), &own) != 0 ||
      stat(running_image.c_str(), &running) != 0) {
    return running_image;
  }
  const bool same_file = own.st_dev == running.st_dev && own.st_ino == running.st_ino;
  return same_file ? own_path : running_image;
}

std::string FreshCopyExecutable() {
  std::error_code unreadable;
  // A removed file reads back as "<path> (deleted)", which names no file of ours.
  const std::string own_path = std::filesystem::read_symlink(kRunningImage, unreadable).string();
  return ChooseExecutable(unreadable ? std::string() : own_path, kRunningImage);
}

void RestartProgram(const RestartSteps& steps) {
  if (!LaunchDetached(steps.executable) && steps.report_failure) {
    steps.report_failure(texts::kRestartFailedText);
  }
  // At once and without clean-up: no window close handling, no destructors,
  // and other threads end wherever they are.
  std::_Exit(0);
}

}  // namespace lumetra
