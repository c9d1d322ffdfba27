#include "net/server_connection.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include <asio.hpp>

#include "accepted_connection.hpp"
#include "net/connection_manager.hpp"
#include "net/free_memory.hpp"

namespace lumetra::net {
namespace {

// An accepted socket whose request is there before it is served: ServeAtOnce
// answers at once, the first write takes what the send buffer holds, and the
// rest of the reply goes out on the strand after Start. It must go out once.
TEST(ServerConnectionWireTest, AcceptedSocketServedAtOnceSendsTheRestOfItsReplyOnce) {
  std::string text(16 * 1024 * 1024, 'r');  // far more than a send buffer holds
  for (size_t i = 0; i < text.size(); i += 4099) text[i] = static_cast<char>('a' + i % 26);
  RequestHandling handling;
  handling.handler = [&text](const RequestInfo&, ResponseInfo& response) {
    response.content_type = "text/plain";
    response.content_text = text;
  };
  ConnectionManager manager;

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  asio::write(client, asio::buffer(std::string("GET /p?k# HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
  const ServerConnection::Strand strand = asio::make_strand(io);
  asio::ip::tcp::socket accepted = acceptor.accept(strand);
  accepted.wait(asio::socket_base::wait_read);  // the request has arrived

  auto connection = testing::ConnectionFrom(std::move(accepted), strand, handling, manager);
  ASSERT_TRUE(connection->ServeAtOnce()) << "the reply fitted the send buffer: the test shows nothing";
  manager.Start(connection);
  connection.reset();
  std::thread server([&io] { io.run(); });

  std::string received;
  asio::error_code error;
  asio::read(client, asio::dynamic_buffer(received), error);
  client.close();
  server.join();  // the connection ends once the client has closed

  EXPECT_EQ(error, asio::error::eof);
  const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(text.size()) + "\r\n\r\n";
  ASSERT_EQ(received.size(), head.size() + text.size());
  EXPECT_TRUE(received == head + text);  // not EXPECT_EQ: a mismatch would print 16 MiB
}

// Connections that each send `sent` and go away without reading, served one
// by one; the tally of big buffers their ends left behind.
bool ReleaseDueAfter(int connections, const std::string& sent) {
  RequestHandling handling;
  handling.handler = [](const RequestInfo&, ResponseInfo& response) { response.content_text = "wait"; };
  ConnectionManager manager;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  for (int i = 0; i < connections; ++i) {
    asio::ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    asio::write(client, asio::buffer(sent));
    const ServerConnection::Strand strand = asio::make_strand(io);
    asio::ip::tcp::socket accepted = acceptor.accept(strand);
    accepted.wait(asio::socket_base::wait_read);
    auto connection = testing::ConnectionFrom(std::move(accepted), strand, handling, manager);
    if (connection->ServeAtOnce()) manager.Start(connection);
    connection.reset();
    client.close();
    io.restart();
    io.run();  // until the connection has seen the close and ended
  }
  return handling.freed_memory.TakeReleaseDue();
}

// A burst of unfinished long heads must lead to memory handed back; polls,
// however many, never cost the walk over the heap.
TEST(ServerConnectionWireTest, LongUnfinishedHeadsMakeAReleaseDueAndPollsDoNot) {
  const std::string long_head = "GET /" + std::string(60'000, 'a');  // no line end: never finished
  const int enough = static_cast<int>(FreedMemoryTally::kReleaseAfter / 60'000) + 1;
  EXPECT_TRUE(ReleaseDueAfter(enough, long_head));
  EXPECT_FALSE(ReleaseDueAfter(enough / 2, long_head));
  EXPECT_FALSE(ReleaseDueAfter(2000, "GET /p?key#1 HTTP/1.1\r\nHost: 127.0.0.1:800\r\n\r\n"));
}

TEST(FreedMemoryTallyTest, ReleaseIsDueOnceEnoughBigBuffersWereFreedThenTheTallyStartsAgain) {
  constexpr size_t kBig = FreedMemoryTally::kLargeBuffer;
  constexpr size_t kAfter = FreedMemoryTally::kReleaseAfter;
  struct Case {
    const char* what;
    size_t size;
    size_t count;
    bool due;
  };
  const Case cases[] = {
      {"small buffers never add up", kBig - 1, 2 * kAfter / (kBig - 1), false},
      {"big ones just short of the mark", kBig, kAfter / kBig - 1, false},
      {"big ones up to the mark", kBig, kAfter / kBig, true},
      {"one buffer past the mark", kAfter + 1, 1, true},
  };
  for (const Case& c : cases) {
    FreedMemoryTally tally;
    for (size_t i = 0; i < c.count; ++i) tally.Freed(c.size);
    EXPECT_EQ(tally.TakeReleaseDue(), c.due) << c.what;
    EXPECT_FALSE(tally.TakeReleaseDue()) << c.what << ": the tally starts again";
  }
}

}  // namespace
}  // namespace lumetra::net
