#include "shell/display_probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>

#include "shell/file_descriptor.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events` or `end` passes; true when ready.
bool WaitFor(int fd, short events, Clock::time_point end) {
  for (;;) {
    pollfd watched{fd, events, 0};
    const int ready = ::poll(&watched, 1, MillisecondsLeft(end));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// A connected stream socket to `address`; none open when nothing accepts
// there by `end`.
FileDescriptor Connect(const sockaddr* address, socklen_t length, Clock::time_point end) {
  FileDescriptor socket_fd(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_fd.IsOpen()) return socket_fd;
  if (::connect(socket_fd.get(), address, length) != 0) {
    if (errno != EINPROGRESS || !WaitFor(socket_fd.get(), POLLOUT, end)) return FileDescriptor();
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket_fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return FileDescriptor();
  }
  return socket_fd;
}

FileDescriptor ConnectUnix(const std::string& path, bool abstract, Clock::time_point end) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL byte
  if (path.size() + offset >= sizeof address.sun_path) return FileDescriptor();
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return Connect(reinterpret_cast<const sockaddr*>(&address), length, end);
}

std::string Seconds(std::chrono::milliseconds deadline) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline).count()) + " s";
}

// Sends `request` on the connected `owned` and waits for the first byte of an
// answer (or the peer's close, an answer too).
DisplayProbe AskAndWait(const FileDescriptor& owned, const void* request, size_t size, Clock::time_point end,
                        std::chrono::milliseconds deadline) {
  const DisplayProbe silent{false, "did not answer within " + Seconds(deadline)};
  // The request is a few bytes into an empty socket: it goes at once, or the
  // peer takes nothing, which is silence too.
  if (::send(owned.get(), request, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
    return errno == EAGAIN || errno == EWOULDBLOCK ? silent : DisplayProbe{};
  }
  return WaitFor(owned.get(), POLLIN, end) ? DisplayProbe{true, {}} : silent;
}

}  // namespace

DisplayProbe AskXDisplay(const std::string& display, std::chrono::milliseconds deadline) {
  // [protocol/][host]:number[.screen]
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return {};
  std::string host = display.substr(0, colon);
  std::string protocol;
  if (const size_t slash = host.find('/'); slash != std::string::npos) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5) return {};

  const Clock::time_point end = Clock::now() + deadline;
  FileDescriptor connection;
  if (host.empty() || host == "unix" || protocol == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + number;
    connection = ConnectUnix(path, /*abstract=*/true, end);  // where Xlib and XCB look first
    if (!connection.IsOpen()) connection = ConnectUnix(path, /*abstract=*/false, end);
  } else {
    // Only what needs no name lookup, which has no deadline of its own.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(6000 + std::stoi(number)));
    const std::string numeric = host == "localhost" ? "127.0.0.1" : host;
    if (::inet_pton(AF_INET, numeric.c_str(), &address.sin_addr) != 1) return {};
    connection = Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address, end);
  }
  if (!connection.IsOpen()) return {};
  // The start of a connection setup, little-endian, protocol 11.0, no
  // authorisation: any server answers it at once, if only to refuse it.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return AskAndWait(connection, setup, sizeof setup, end, deadline);
}

DisplayProbe AskWaylandDisplay(const std::string& display, const std::string& runtime_folder,
                               std::chrono::milliseconds deadline) {
  if (display.empty()) return {};
  const bool absolute = display.front() == '/';
  if (!absolute && runtime_folder.empty()) return {};
  const Clock::time_point end = Clock::now() + deadline;
  const FileDescriptor connection = ConnectUnix(absolute ? display : runtime_folder + "/" + display, false, end);
  if (!connection.IsOpen()) return {};
  // wl_display.sync (object 1, request 0, 12 bytes) with the new callback as
  // object 2: a compositor answers it with the callback's done event.
  const uint32_t sync[3] = {1, (12u << 16) | 0u, 2};
  return AskAndWait(connection, sync, sizeof sync, end, deadline);
}

bool EndsTheProgramWhenItFails(const std::string& platform) {
  return platform == "eglfs" || platform == "linuxfb" || platform == "minimalegl";
}

DisplayProbe StartPlatform(const std::string& platform, std::chrono::milliseconds deadline) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return {};
  FileDescriptor read_end(output[0]);
  FileDescriptor write_end(output[1]);
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    // The child starts the platform and ends at once: whatever it says goes
    // to the parent, and an abort ends only the child.
    ::dup2(write_end.get(), STDERR_FILENO);
    ::prctl(PR_SET_DUMPABLE, 0);  // an abort here leaves no core behind
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    int argc = 1;
    char name[] = "quorvex-lumetra";
    char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    // Some start without a screen and abort at the first window instead.
    if (QGuiApplication::primaryScreen() == nullptr) {
      const char reason[] = "no screens available\n";
      (void)!::write(STDERR_FILENO, reason, sizeof reason - 1);
      ::_exit(1);
    }
    ::_exit(0);
  }
  write_end.Reset();
  const Clock::time_point end = Clock::now() + deadline;
  std::string said;
  char buffer[4096];
  while (WaitFor(read_end.get(), POLLIN, end)) {
    const ssize_t length = ::read(read_end.get(), buffer, sizeof buffer);
    if (length <= 0) break;  // the child has ended (or closed its output)
    if (said.size() < 64 * 1024) said.append(buffer, static_cast<size_t>(length));
  }
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    // Reaped when it goes; a child stuck in a driver call may take its time,
    // and start-up does not wait for it beyond a moment.
    for (int tries = 0; tries < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return {false, "did not start within " + Seconds(deadline)};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, {}};
  // What it said last, on a line of its own, is the reason.
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  const size_t line_start = said.find_last_of('\n');
  std::string reason = line_start == std::string::npos ? said : said.substr(line_start + 1);
  if (reason.empty()) reason = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "failed";
  return {false, reason};
}

}  // namespace lumetra
