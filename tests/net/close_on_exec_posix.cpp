// The program relaunches itself; no socket of the server or the upstream
// client may leak into the fresh copy. These read the process's descriptor
// table, which only POSIX systems show.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "net/http_client.hpp"
#include "net/http_server.hpp"
#include "support/fake_upstream.hpp"
#include "support/raw_socket_client.hpp"

namespace lumetra::net {
namespace {

TEST(CloseOnExecWireTest, EveryServerSocketIsCloseOnExec) {
  std::promise<void> entered;
  std::promise<void> release;
  HttpServer holding([&](const RequestInfo&, ResponseInfo&) {
    entered.set_value();
    release.get_future().wait();
  });
  holding.Start("127.0.0.1", 0);
  testing::RawSocketClient client(holding.LocalPort());
  ASSERT_TRUE(client.Send("GET /p?k# HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  entered.get_future().wait();  // the connection is accepted and open now

  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string link = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || link.rfind("socket:", 0) != 0) continue;
    const int fd = std::stoi(entry.path().filename().string());
    ++sockets;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_GE(sockets, 3);  // the listener, the accepted socket and our client
  release.set_value();
}

TEST(CloseOnExecWireTest, KeptUpstreamConnectionIsCloseOnExec) {
  testing::FakeUpstream upstream;
  HttpClient client;
  ASSERT_EQ(client.Get(upstream.BaseUrl() + "/d?x=1"), "/d?x=1");  // the fake upstream echoes the target
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != upstream.Port())
      continue;
    ++kept;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace lumetra::net
