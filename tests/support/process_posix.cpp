/*
 * Starts, watches and ends child programs, and answers questions about ports, sockets and
 * processes by connecting or by reading /proc. The ChildProcess constructor turns the options into
 * file actions, arguments and an environment for posix_spawn. After that WaitForExit is the
 * central step: it reaps the child and stores the exit code, and the stored code tells Signal and
 * the destructor that the pid is no longer ours to use.
 */
#include "support/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace lumetra::testing {

namespace {

// The error number is a parameter because posix_spawn returns its error, while mkdtemp leaves it
// in errno.
std::system_error SystemError(int error, const char* what) {
  return std::system_error(error, std::generic_category(), what);
}

// Our environment with the options' changes: what the program starts with.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
  auto left_out = [&](const std::string& entry) {
    // Whole names are compared, so leaving out DISPLAY keeps WAYLAND_DISPLAY.
    const std::string name = entry.substr(0, entry.find('='));
    for (const auto& unset : options.unset_environment)
      if (name == unset) return true;
    // Inherited entries for names about to be set are dropped too, or the child would get both
    // values. A name that is both unset and set ends up set.
    for (const auto& [set, value] : options.set_environment)
      if (name == set) return true;
    return false;
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!left_out(*entry)) environment.emplace_back(*entry);
  for (const auto& [name, value] : options.set_environment) environment.push_back(name + "=" + value);
  return environment;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the strings
// themselves, so `texts` must outlive the result and must not change while it is in use.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the file actions of one start.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  // A copy would destroy the same actions twice.
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Follows the shell's convention: exit code 3 stays 3, and an end by SIGKILL (9) becomes 137.
int CodeFromStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// One blocking connect attempt to address:port.
bool Connects(const std::string& address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  // No data is sent: the connection only shows that something listens, and the server sees it
  // close at once.
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) {
  // mkdtemp replaces the X's in this string in place, so afterwards it holds the real name.
  std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw SystemError(errno, "mkdtemp");
  // Links are resolved so that paths built from this one match those /proc shows for a program
  // started here.
  path_ = std::filesystem::canonical(pattern);
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports failure instead of throwing, which in a destructor would
  // end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::CopyIn(const std::filesystem::path& file) const {
  const std::filesystem::path copy = path_ / file.filename();
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::status(file).permissions());
  return copy;
}

ChildProcess::ChildProcess(const ProcessOptions& options) {
  FileActions actions;
  // File actions run in the order they are added, so a relative output path below is taken from
  // the working folder.
  if (!options.working_folder.empty())
    posix_spawn_file_actions_addchdir_np(actions.get(), options.working_folder.c_str());
  if (!options.stdout_path.empty())
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, options.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.stderr_path.empty())
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, options.stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  constexpr int kHanded = STDERR_FILENO + 1;
  if (options.handed_descriptor >= 0)
    posix_spawn_file_actions_adddup2(actions.get(), options.handed_descriptor, kHanded);
  // This must come after the dup2, or the handed descriptor would be closed before it is copied.
  // With descriptor 9 handed over, 9 is copied to 3 and everything from 4 up is closed; with none,
  // closing starts at 3.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), options.handed_descriptor >= 0 ? kHanded + 1 : kHanded);

  std::vector<std::string> arguments{options.executable};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = ChildEnvironment(options);
  // Both string vectors are complete by now; adding to them later could move the texts the
  // pointers lead to.
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);

  const int error = ::posix_spawn(&pid_, options.executable.c_str(), actions.get(), nullptr,
                                  argv.data(), envp.data());
  // Throwing from the constructor also keeps the destructor from running, where a kill with pid -1
  // would reach every process we may signal.
  if (error != 0) throw SystemError(error, "posix_spawn");
  // Without a pidfd (old kernels) WaitForExit falls back to polling waitpid.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
  // This also covers a child that has ended but was not waited for: the kill changes nothing then,
  // and waitpid removes the zombie.
  if (!exit_code_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildProcess::Signal(int signal) {
  // Until it is reaped, even an ended child keeps its pid. Afterwards the system may give the
  // number to another process, which the signal would hit.
  if (!exit_code_) ::kill(pid_, signal);
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from the stored code.
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // Asking before looking at the clock lets a timeout of zero, as Running uses it, still notice
    // a child that has ended.
    const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
      exit_code_ = CodeFromStatus(status);
      return exit_code_;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative result means there is no such child to wait for, so more waiting would not help.
    if (reaped < 0 || left.count() <= 0) return std::nullopt;
    if (pidfd_ >= 0) {
      // The poll's result is not needed: whether the child ended or the time ran out, the next
      // round asks waitpid and then checks the deadline.
      pollfd ended{pidfd_, POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

bool WaitForPort(const std::string& address, uint16_t port, std::chrono::milliseconds timeout,
                 ChildProcess* process) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Connects(address, port)) return true;
    // Running reaps a process that has ended, so its exit code is still there for a later
    // WaitForExit.
    if (process != nullptr && !process->Running()) return false;
    // Nothing announces readiness but the port itself: ask again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

long ProcessStatusValue(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string label = field + ":";
  for (std::string line; std::getline(status, line);) {
    // The colon in the label makes the whole field name count. For "VmRSS:    5120 kB" atol skips
    // the blanks and stops at the unit, giving 5120.
    if (line.rfind(label, 0) == 0) return std::atol(line.c_str() + label.size());
  }
  return -1;
}

std::vector<pid_t> ProcessesRunning(const std::filesystem::path& executable) {
  std::error_code error;
  // The exe links hold resolved paths, so the wanted path is resolved as well. If the file no
  // longer exists this fails and the result is empty.
  const std::filesystem::path wanted = std::filesystem::canonical(executable, error);
  std::vector<pid_t> found;
  if (error) return found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;  // gone meanwhile, a zombie, or not ours to read
    // The link is read on the left of the &&, so the error code is already set when the right side
    // tests it.
    if (std::filesystem::read_symlink(entry.path() / "exe", unreadable) == wanted && !unreadable)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

void EndHelper(std::unique_ptr<ChildProcess>& process) {
  if (!process) return;
  process->Signal(SIGTERM);
  process->WaitForExit(std::chrono::seconds(10));
  // The destructor kills and reaps a helper that outlasted the wait, and the caller's pointer is
  // null afterwards.
  process.reset();
}

bool PortRefuses(const std::string& address, uint16_t port) { return !Connects(address, port); }

bool UnixSocketAccepts(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // The path must fit with its terminating null, which the copy below includes; a longer one could
  // not be connected to under this address type.
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return accepted;
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // Streaming to the end needs no file size, which matters for /proc files, as they report a size
  // of 0. If the file did not open, nothing is inserted and the text stays empty.
  text << file.rdbuf();
  return text.str();
}

}  // namespace lumetra::testing
