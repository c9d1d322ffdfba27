// Linux defers accepts while connections overlap; Windows never does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/http_server.hpp"
#include "net/socket_options.hpp"
#include "net/socket_options_posix.hpp"
#include "support/raw_socket_client.hpp"
#include "support/relay_wire.hpp"

namespace lumetra::net {
namespace {

using testing::SendAndReadAll;

constexpr char kDeferralPoll[] = "GET /p?k# HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
using testing::kWaitReply;

TEST(SynCookiesTest, OnlyASettingThatSendsCookiesLetsTheServerDefer) {
  const struct {
    std::string setting;
    bool defers;
  } cases[] = {{"0", false}, {"1", true}, {"2", true}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(SynCookiesAllowDeferral(c.setting), c.defers) << '"' << c.setting << '"';
}

// A switch the kernel refuses leaves the socket as it was, and the answer
// says so: a switch-off that failed must not be taken for done, or the socket
// would defer for good.
TEST(DeferAcceptsWireTest, AFailedSwitchReportsTheStateBefore) {
  asio::io_context io;
  asio::ip::tcp::acceptor open_socket(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  EXPECT_TRUE(DeferAccepts(open_socket, true));
  EXPECT_FALSE(DeferAccepts(open_socket, false));
  asio::ip::tcp::acceptor closed_socket(io);  // no descriptor: every setsockopt fails
  EXPECT_FALSE(DeferAccepts(closed_socket, true));
  EXPECT_TRUE(DeferAccepts(closed_socket, false));
}

// Clients polling at once make the server ask the kernel to hand their
// connections over only with their requests; a lone client polling back to
// back makes it stop again. Either way every poll gets its reply.
TEST(AcceptDeferralWireTest, DefersWhileConnectionsOverlapAndNotForALoneClient) {
  if (!DeferralPossible()) {
    GTEST_SKIP() << "SYN cookies are off here, and the server defers only where they are on";
  }
  HttpServer server(
      [](const RequestInfo&, ResponseInfo& response) {
        response.content_type = "text/plain";
        response.content_text = "wait";
      },
      2);
  server.Start("127.0.0.1", 0);
  const uint16_t port = server.LocalPort();
  const auto poll_until = [&](int clients, bool defers) {
    // The server judges every 256 connections, or each second when fewer
    // came; the deadline is a safety net.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::atomic<int> wrong_replies{0};
    while (server.DefersAccepts() != defers && std::chrono::steady_clock::now() < deadline) {
      std::vector<std::thread> threads;
      for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
          for (int i = 0; i < 50; ++i) {
            if (SendAndReadAll(port, kDeferralPoll).bytes != kWaitReply) ++wrong_replies;
          }
        });
      }
      for (auto& thread : threads) thread.join();
    }
    EXPECT_EQ(server.DefersAccepts(), defers) << clients << " client(s)";
    EXPECT_EQ(wrong_replies.load(), 0) << clients << " client(s)";
  };
  EXPECT_FALSE(server.DefersAccepts());
  poll_until(8, true);
  poll_until(1, false);
  poll_until(8, true);
  server.Stop();
  EXPECT_FALSE(server.DefersAccepts()) << "after Stop, with its listening socket closed";
}

}  // namespace
}  // namespace lumetra::net
