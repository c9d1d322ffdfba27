#include "net/server_connection.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include <asio.hpp>

#include "net/connection_manager.hpp"

namespace lumetra::net {
namespace {

// An accepted socket whose request is there before it is served: ServeAtOnce
// answers at once, the first write takes what the send buffer holds, and the
// rest of the reply goes out on the strand after Start. It must go out once.
TEST(ServerConnectionTest, AcceptedSocketServedAtOnceSendsTheRestOfItsReplyOnce) {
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
  asio::ip::tcp::socket accepted = acceptor.accept(asio::make_strand(io));
  accepted.wait(asio::socket_base::wait_read);  // the request has arrived

  auto connection = std::make_shared<ServerConnection>(std::move(accepted), handling, manager);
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

}  // namespace
}  // namespace lumetra::net
