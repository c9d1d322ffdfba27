// The Linux program where no window system can be reached although one is
// named: a stale DISPLAY, a Wayland socket with no compositor behind it, a
// display that accepts the connection and never answers (a hung server, or a
// silent program of another user on the display's abstract socket), a
// platform that aborts where it cannot start. It must neither abort (Qt's own
// answer, with advice to reinstall) nor wait: it serves the indicators
// without a window, and says why in one line on stderr. And where a display
// keeps Qt waiting in ways no question asked beforehand can tell (it answers
// the question, then falls silent; its socket's queue is full; it is reached
// at an address the question does not try), the indicators are
// served all the same: the relay serves before the window system is opened.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/relay_fixture.hpp"
#include "support/fake_upstream.hpp"

namespace lumetra::testing {
namespace {

// What stands where the display is named, accepting connections and never
// answering: a listening socket nobody accepts from answers nothing.
// A display that answers once per connection and then says nothing more, or
// whose listening queue is full, keeps Qt waiting however it was asked first.
enum class Silent {
  kNothing,
  kXAbstractSocket,
  kXOverTcp,
  kXOverTcp6,
  kWaylandSocket,
  kXAnswersOnceThenSilent,
  kXQueueFull,
  kWaylandQueueFull,
};

struct NoWindowCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  const char* line;  // the one line expected on stderr; null: Qt may wait for good, only serving counts
  Silent silent = Silent::kNothing;
};

// A listening socket that is never accepted from, for the case's length; or
// one whose every connection gets one byte and then silence; or one whose
// queue is full, so that a connection that does not wait is refused at once.
class SilentDisplay {
 public:
  SilentDisplay(Silent kind, const std::filesystem::path& runtime_folder) {
    switch (kind) {
      case Silent::kNothing:
        return;
      case Silent::kXOverTcp: {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(6010);  // localhost:10
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Listen(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address, 16);
        return;
      }
      case Silent::kXOverTcp6: {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(6010);  // [::1]:10
        address.sin6_addr = in6addr_loopback;
        Listen(AF_INET6, reinterpret_cast<sockaddr*>(&address), sizeof address, 16);
        return;
      }
      case Silent::kXAbstractSocket:
      case Silent::kXAnswersOnceThenSilent:
      case Silent::kXQueueFull:
        // Abstract names belong to the network namespace: this one is the test's.
        ListenUnix(std::string(1, '\0') + "/tmp/.X11-unix/X97", kind);
        return;
      case Silent::kWaylandSocket:
      case Silent::kWaylandQueueFull:
        ListenUnix((runtime_folder / "wayland-silent").string(), kind);
        return;
    }
  }
  ~SilentDisplay() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);  // ends the answering thread's accept
    if (answering_.joinable()) answering_.join();
    for (int fd : held_) close(fd);
    if (fd_ >= 0) close(fd_);
  }
  SilentDisplay(const SilentDisplay&) = delete;
  SilentDisplay& operator=(const SilentDisplay&) = delete;

 private:
  void ListenUnix(const std::string& name, Silent kind) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '\0' ? 0 : 1));
    const bool queue_full = kind == Silent::kXQueueFull || kind == Silent::kWaylandQueueFull;
    Listen(AF_UNIX, reinterpret_cast<sockaddr*>(&address), length, queue_full ? 0 : 16);
    if (::testing::Test::HasFatalFailure() || fd_ < 0) return;
    if (queue_full) {
      // A queue of none takes one connection: this one, never accepted.
      const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
      held_.push_back(filler);
    }
    if (kind == Silent::kXAnswersOnceThenSilent) {
      answering_ = std::thread([this] {
        for (int connection; (connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
          const char answer = 0;  // the first byte of a refusal, and never the rest
          if (send(connection, &answer, 1, MSG_NOSIGNAL) != 1) close(connection);
          else answered_.push_back(connection);
        }
      });
    }
  }
  void Listen(int family, const sockaddr* address, socklen_t length, int backlog) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    ASSERT_EQ(bind(fd_, address, length), 0) << std::strerror(errno);
    ASSERT_EQ(listen(fd_, backlog), 0);
  }
  int fd_ = -1;
  std::vector<int> held_;
  std::thread answering_;
  std::vector<int> answered_;  // the answering thread's, until it ends
};
void PrintTo(const NoWindowCase& c, std::ostream* out) { *out << c.name; }

class NoWindowLinuxTest : public RelayFixture, public ::testing::WithParamInterface<NoWindowCase> {
 protected:
  void SetUp() override {
    if (Launcher::Current().UnderWine())
      GTEST_SKIP() << "the Windows program has no window system to choose";
    StandInForTheUpstream();
  }
};

TEST_P(NoWindowLinuxTest, ServesWithoutAWindowAndSaysWhyInOneLine) {
  if (IsSkipped() || HasFatalFailure()) return;
  upstream_->Enqueue(UpstreamAction::Reply(OkReply("=1.0875")));
  // The program's runtime folder, where a Wayland socket name is looked up.
  const std::filesystem::path runtime_folder = folder_.Path() / "runtime";
  std::filesystem::create_directory(runtime_folder);
  std::filesystem::permissions(runtime_folder, std::filesystem::perms::owner_all);
  const SilentDisplay silent(GetParam().silent, runtime_folder);
  if (HasFatalFailure()) return;
  // A display number no X server has in this namespace; the Wayland socket
  // names nothing in the program's runtime folder.
  StartRelay([&runtime_folder](ProcessOptions& options) {
    // An X11 or Wayland session of the machine the test runs on would choose the order.
    options.unset_environment.push_back("XDG_SESSION_TYPE");
    options.unset_environment.push_back("QT_QPA_PLATFORM");
    options.set_environment.emplace_back("XDG_RUNTIME_DIR", runtime_folder.string());
    for (const auto& variable : GetParam().environment) options.set_environment.push_back(variable);
  });

  EXPECT_EQ(GetRaw("/quotes?eurusd#tf=5"), kWaitReply);
  EXPECT_EQ(ReplyBody(PollUntilServed("/quotes?eurusd#tf=5")), "1.0875");
  EXPECT_TRUE(relay_->Running());
  // Where Qt may wait for the display for good, serving is all there is to
  // see (the program is then ended by the fixture, as SIGTERM is read only
  // once its window system is open).
  if (GetParam().line == nullptr) return;

  // Said once the window system has been given up, which may come after the
  // first polls are served.
  const std::string line = std::string(GetParam().line) + "\n";
  std::string output;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       (output = ReadFileText(folder_.Path() / "stderr.txt")).size() < line.size() &&
       std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more comes after it
  output = ReadFileText(folder_.Path() / "stderr.txt");
  EXPECT_EQ(output, line) << "one line, and none of Qt's own about plugins it could not load";
  EXPECT_EQ(Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, NoWindowLinuxTest,
    ::testing::Values(
        NoWindowCase{"StaleXDisplay",
                     {{"DISPLAY", ":4095"}},
                     "Quorvex Lumetra: no window: could not open X display \":4095\" (could not "
                     "connect to display :4095); serving polls without a window"},
        NoWindowCase{"WaylandWithoutCompositor",
                     {{"WAYLAND_DISPLAY", "wayland-lumetra-gone"}},
                     "Quorvex Lumetra: no window: could not open Wayland display "
                     "\"wayland-lumetra-gone\" (Failed to create wl_display (No such file or "
                     "directory)); serving polls without a window"},
        NoWindowCase{"NeitherOpens",
                     {{"DISPLAY", ":4095"}, {"WAYLAND_DISPLAY", "wayland-lumetra-gone"}},
                     "Quorvex Lumetra: no window: could not open Wayland display "
                     "\"wayland-lumetra-gone\" nor X display \":4095\" (Failed to create "
                     "wl_display (No such file or directory); could not connect to display "
                     ":4095); serving polls without a window"},
        NoWindowCase{"SilentOnTheXAbstractSocket",
                     {{"DISPLAY", ":97"}},
                     "Quorvex Lumetra: no window: could not open X display \":97\" (did not answer "
                     "within 3 s); serving polls without a window",
                     Silent::kXAbstractSocket},
        NoWindowCase{"SilentXOverTcp",
                     {{"DISPLAY", "localhost:10.0"}},
                     "Quorvex Lumetra: no window: could not open X display \"localhost:10.0\" (did "
                     "not answer within 3 s); serving polls without a window",
                     Silent::kXOverTcp},
        NoWindowCase{"SilentWaylandSocket",
                     {{"WAYLAND_DISPLAY", "wayland-silent"}},
                     "Quorvex Lumetra: no window: could not open Wayland display \"wayland-silent\" "
                     "(did not answer within 3 s); serving polls without a window",
                     Silent::kWaylandSocket},
        NoWindowCase{"XAnswersTheQuestionThenFallsSilent", {{"DISPLAY", ":97"}}, nullptr,
                     Silent::kXAnswersOnceThenSilent},
        NoWindowCase{"XSocketWithAFullQueue", {{"DISPLAY", ":97"}}, nullptr, Silent::kXQueueFull},
        NoWindowCase{"WaylandSocketWithAFullQueue", {{"WAYLAND_DISPLAY", "wayland-silent"}}, nullptr,
                     Silent::kWaylandQueueFull},
        NoWindowCase{"SilentXOverIpv6", {{"DISPLAY", "[::1]:10"}}, nullptr, Silent::kXOverTcp6},
        NoWindowCase{"WaylandEglOnASilentCompositor",
                     {{"QT_QPA_PLATFORM", "wayland-egl"}, {"WAYLAND_DISPLAY", "wayland-silent"}}, nullptr,
                     Silent::kWaylandSocket},
        NoWindowCase{"EglfsWithoutADevice",
                     {{"QT_QPA_PLATFORM", "eglfs"}},
                     "Quorvex Lumetra: no window: could not open platform \"eglfs\" (Could not find "
                     "DRM device!); serving polls without a window"},
        NoWindowCase{"LinuxfbWithoutAScreen",
                     {{"QT_QPA_PLATFORM", "linuxfb"}},
                     "Quorvex Lumetra: no window: could not open platform \"linuxfb\" (no screens "
                     "available); serving polls without a window"},
        NoWindowCase{"MinimaleglWithoutEgl",
                     {{"QT_QPA_PLATFORM", "minimalegl"}},
                     "Quorvex Lumetra: no window: could not open platform \"minimalegl\" (EGL "
                     "error); serving polls without a window"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumetra::testing
