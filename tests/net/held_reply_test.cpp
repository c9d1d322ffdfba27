// Replies that wait for their clients: a client that stops reading loses its
// connection after the (shortened) limit, one that keeps reading gets all of
// its reply however long that takes, and what the connections hold stays
// within the server's bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "net/http_server.hpp"
#include "support/raw_socket_client.hpp"

namespace lumetra::net {
namespace {

using testing::RawSocketClient;
using testing::Received;

// A client that reads nothing holds back what the server sends as soon as it
// can: its kernel takes a few KiB, the server's a few MiB at most.
constexpr int kSmallReceiveBuffer = 4096;
// Far more than both kernels hold, so that such a reply waits.
constexpr size_t kReplySize = 6 * 1024 * 1024;
// Longer than any of these tests: only the bound closes anything there.
constexpr std::chrono::seconds kNoStallLimit{600};
// A safety net against hanging, never a measurement.
constexpr std::chrono::seconds kDeadline{60};

// The body of client `client`'s reply: each byte tells where it stands.
std::string Body(size_t size, int client) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 4099 + client) % 256);
  return body;
}

std::string Poll(size_t size, int client) {
  return "GET /d?" + std::to_string(size) + "&" + std::to_string(client) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string WholeReply(size_t size, int client) {
  return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(size) + "\r\n\r\n" + Body(size, client);
}

// Hands out, as the relay does, a stored entry whose body follows its key:
// the query names the body's size and the client.
void HandOut(const RequestInfo& request, ResponseInfo& response) {
  const size_t amp = request.query_params.find('&');
  const size_t size = std::stoul(request.query_params.substr(0, amp));
  const int client = std::stoi(request.query_params.substr(amp + 1));
  response.content_type = "text/plain";
  response.delivered = "k#X" + Body(size, client);
  response.delivered_from = 3;
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A reply that waits for a client that takes none of it is reset after the
// limit (here a second): the client sees the connection end with its reply
// cut, the server holds nothing for it any more, and serves on.
TEST(HeldReplyWireTest, ClientThatReadsNothingIsResetAfterTheLimit) {
  HttpServer server(HandOut, 1, HttpServer::kUnfinishedRequestLimit, std::chrono::seconds(1));
  server.Start("127.0.0.1", 0);
  RawSocketClient idle(server.LocalPort(), kSmallReceiveBuffer);
  ASSERT_TRUE(idle.Send(Poll(kReplySize, 1)));
  ASSERT_TRUE(idle.WaitForReset(kDeadline)) << "not reset before the test's deadline";
  EXPECT_EQ(server.HeldReplyBytes(), 0u);
  const Received received = idle.ReadUntilClose();
  EXPECT_TRUE(received.closed);
  EXPECT_LT(received.bytes.size(), WholeReply(kReplySize, 1).size());
  EXPECT_TRUE(testing::SendAndReadAll(server.LocalPort(), Poll(100, 2)).bytes == WholeReply(100, 2));
}

// A client that reads in bursts with pauses takes far longer than the limit
// over its whole reply, but never goes long without taking part of it: it
// gets all of it, byte for byte. (The socket takes more once the client has
// read part of what it holds, a third of the send buffer on Linux, at most
// 1.4 MiB: two bursts here take that, in a fifth of the limit.)
TEST(HeldReplyWireTest, SlowReaderThatKeepsReadingGetsItsWholeReply) {
  HttpServer server(HandOut, 1, HttpServer::kUnfinishedRequestLimit, std::chrono::seconds(2));
  server.Start("127.0.0.1", 0);
  constexpr size_t kSize = 24 * 1024 * 1024;
  constexpr size_t kBurst = 1024 * 1024;
  constexpr auto kPause = std::chrono::milliseconds(200);  // 24 bursts: about 5 s in all, beyond the limit
  asio::io_context io;
  asio::ip::tcp::socket client(io);
  client.open(asio::ip::tcp::v4());
  client.set_option(asio::socket_base::receive_buffer_size(kSmallReceiveBuffer));
  client.connect({asio::ip::make_address("127.0.0.1"), server.LocalPort()});
  asio::write(client, asio::buffer(Poll(kSize, 3)));
  std::string received;
  asio::error_code error;
  while (!error) {
    std::this_thread::sleep_for(kPause);
    std::string burst(kBurst, '\0');
    const size_t length = asio::read(client, asio::buffer(burst), error);
    received.append(burst, 0, length);
  }
  EXPECT_EQ(error, asio::error::eof) << error.message();
  const std::string whole = WholeReply(kSize, 3);
  ASSERT_EQ(received.size(), whole.size());
  EXPECT_TRUE(received == whole);  // not EXPECT_EQ: a mismatch would print 24 MiB
  EXPECT_EQ(server.HeldReplyBytes(), 0u);
}

struct BoundCase {
  const char* name;
  std::vector<size_t> replies;  ///< in kReplySize, one non-reading client each, opened in this order
  std::vector<bool> reset;      ///< which of them the server resets
};

// Non-reading clients one after another, each once the one before it waits,
// against a bound of 3.6 replies (a reply holds its head beside its body,
// hence the fraction). Past the bound, the writes that have gone longest
// without progress are reset until the tally is within it; the others' clients
// still get their whole replies.
TEST(HeldReplyWireTest, PastTheBoundTheWritesStalledLongestAreResetFirst) {
  const BoundCase cases[] = {
      {"within the bound", {1, 1, 1}, {false, false, false}},
      {"one reply past it: the oldest goes", {1, 1, 1, 1}, {true, false, false, false}},
      {"a bigger reply takes as many as it needs", {1, 1, 1, 2}, {true, true, false, false}},
      {"a reply beyond the whole bound goes too", {1, 4}, {true, true}},
  };
  constexpr size_t kBound = kReplySize * 36 / 10;
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server(HandOut, 1, HttpServer::kUnfinishedRequestLimit, kNoStallLimit, kBound);
    server.Start("127.0.0.1", 0);
    std::vector<std::unique_ptr<RawSocketClient>> clients;
    size_t held_bodies = 0;
    for (size_t i = 0; i < c.replies.size(); ++i) {
      const size_t size = c.replies[i] * kReplySize;
      clients.push_back(std::make_unique<RawSocketClient>(server.LocalPort(), kSmallReceiveBuffer));
      ASSERT_TRUE(clients.back()->Send(Poll(size, static_cast<int>(i))));
      held_bodies += size;
      if (held_bodies <= kBound) {  // so the next one's write begins after this one's
        ASSERT_TRUE(WaitUntil([&] { return server.HeldReplyBytes() > held_bodies; }));
      }
    }
    for (size_t i = 0; i < clients.size(); ++i) {
      SCOPED_TRACE(i);
      if (c.reset[i]) {
        EXPECT_TRUE(clients[i]->WaitForReset(kDeadline));
      }
    }
    EXPECT_LE(server.HeldReplyBytes(), kBound);
    for (size_t i = 0; i < clients.size(); ++i) {
      SCOPED_TRACE(i);
      const std::string whole = WholeReply(c.replies[i] * kReplySize, static_cast<int>(i));
      const Received received = clients[i]->ReadUntilClose(kDeadline);
      EXPECT_TRUE(received.closed);
      if (c.reset[i]) {
        EXPECT_LT(received.bytes.size(), whole.size());
      } else {
        EXPECT_TRUE(received.bytes == whole) << received.bytes.size() << " of " << whole.size() << " bytes";
      }
    }
    EXPECT_EQ(server.HeldReplyBytes(), 0u);
  }
}

}  // namespace
}  // namespace lumetra::net
