// What a program started by a test inherits, and what a test says when a
// port it needs is taken. A child that kept a test's listening socket (Wine
// leaves its services running after the program that started them) would
// hold the port for every later case.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>
#include <string>
#include <system_error>

#include "support/fake_upstream.hpp"
#include "support/process.hpp"

namespace lumetra::testing {
namespace {

// The child's open descriptors, as /proc shows them: number to what it is.
// One closed while it is listed (the listing's own, or one a sanitizer's
// runtime opens for a moment) is left out: it is held by nobody.
std::map<int, std::string> OpenDescriptors(pid_t pid) {
  std::map<int, std::string> open;
  const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code gone;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), gone);
    if (!gone) open[std::stoi(entry.path().filename().string())] = target.string();
  }
  return open;
}

ProcessOptions Sleeper() {
  ProcessOptions options;
  options.executable = "/bin/sleep";
  options.arguments = {"60"};
  return options;
}

// What the child holds of ours: each descriptor above `first` that leads
// where one of the test's own descriptors leads (a socket, a pipe, a file).
// The child's own opens (the loader's, the locale's) lead elsewhere.
std::vector<std::string> OursInChild(pid_t pid, int first) {
  std::set<std::string> ours;
  for (const auto& [fd, what] : OpenDescriptors(::getpid()))
    if (fd > STDERR_FILENO) ours.insert(what);
  std::vector<std::string> found;
  for (const auto& [fd, what] : OpenDescriptors(pid))
    if (fd >= first && ours.contains(what)) found.push_back(std::to_string(fd) + " -> " + what);
  return found;
}

TEST(ChildProcessLinuxTest, AChildGetsNoDescriptorOfTheTestButTheOneHandedToIt) {
  FakeUpstream upstream;  // a listening socket asio opened without close-on-exec
  ChildProcess plain(Sleeper());
  EXPECT_EQ(OursInChild(plain.Pid(), STDERR_FILENO + 1), std::vector<std::string>{});

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);  // without close-on-exec, as a test might hold one
  ProcessOptions handing = Sleeper();
  handing.handed_descriptor = ends[1];
  ChildProcess handed(handing);
  const std::string pipe = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(ends[1])).string();
  ::close(ends[1]);
  EXPECT_EQ(OpenDescriptors(handed.Pid())[3], pipe) << "the handed end is the child's descriptor 3";
  EXPECT_EQ(OursInChild(handed.Pid(), 4), std::vector<std::string>{})
      << "the read end, the listener and the rest stay with the test";
  ::close(ends[0]);
}

// The cascade this guards against: a helper left running with a test's
// listening socket. The test that then cannot bind names it.
TEST(ChildProcessLinuxTest, ATakenPortNamesTheProcessThatHoldsIt) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const uint16_t port = ntohs(address.sin_port);
  ProcessOptions holding = Sleeper();
  holding.handed_descriptor = listener;
  ChildProcess holder(holding);
  ::close(listener);  // the sleeper alone holds the port now

  try {
    FakeUpstream upstream(port);
    FAIL() << "bound port " << port << " while another process held it";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::address_in_use);
    EXPECT_NE(std::string(error.what()).find("held by pid " + std::to_string(holder.Pid()) + " (sleep)"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace lumetra::testing
