#include "net/http_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "net/server_connection.hpp"
#include "support/raw_socket_client.hpp"
#include "support/relay_wire.hpp"

namespace lumetra::net {
namespace {

using testing::RawSocketClient;
using testing::Received;
using testing::SendAndReadAll;

using testing::kWaitReply;
constexpr char kPoll[] = "GET /p?k# HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

/// What the test's handler does: set these fields, then throw when asked to.
struct Script {
  std::string content_type = "text/plain";
  std::string content_text = "wait";
  std::optional<std::string> failure;
};

// A server on an ephemeral port whose handler follows a script and records
// each request. Start() returns once the socket listens, so no waiting here.
class HttpServerWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Start("127.0.0.1", 0);
    port_ = server_.LocalPort();
  }
  void TearDown() override { server_.Stop(); }

  void SetScript(Script script) {
    std::scoped_lock lock(mutex_);
    script_ = std::move(script);
  }
  std::vector<RequestInfo> Requests() {
    std::scoped_lock lock(mutex_);
    return requests_;
  }
  void ExpectStillServing() {
    SetScript({});
    EXPECT_EQ(SendAndReadAll(port_, kPoll).bytes, kWaitReply);
  }

  // Called on a server I/O thread.
  void Handle(const RequestInfo& request, ResponseInfo& response) {
    Script script;
    {
      std::scoped_lock lock(mutex_);
      requests_.push_back(request);
      script = script_;
    }
    response.content_type = script.content_type;
    response.content_text = script.content_text;
    if (script.failure) throw std::runtime_error(*script.failure);
  }

  std::mutex mutex_;
  Script script_;                      // guarded by mutex_
  std::vector<RequestInfo> requests_;  // guarded by mutex_
  // Two I/O threads, so that the strands are what keeps each connection's
  // steps apart (the program runs one).
  HttpServer server_{[this](const RequestInfo& request, ResponseInfo& response) { Handle(request, response); }, 2};
  uint16_t port_ = 0;
};

struct ReplyCase {
  const char* name;
  std::string request;
  Script script;
  std::string reply;
  bool reaches_handler = true;
};

TEST_F(HttpServerWireTest, WritesRepliesByteForByte) {
  const std::string ok = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  const std::string error = "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n";
  const ReplyCase cases[] = {
      {"wait", kPoll, {}, kWaitReply},
      {"nothing set", "GET /p HTTP/1.1\r\n\r\n", {"", "", {}}, ok + "\r\n"},
      {"type but empty text", kPoll, {"text/plain", "", {}}, ok + "Content-Type: text/plain\r\n\r\n"},
      {"HEAD gets the headers only", "HEAD /p?k# HTTP/1.1\r\n\r\n", {},
       ok + "Content-Type: text/plain\r\nContent-Length: 4\r\n\r\n"},
      {"HTTP/1.0 request", "GET /p?k# HTTP/1.0\r\n\r\n", {}, kWaitReply},
      {"body in ISO-8859-1", kPoll, {"text/plain", "\xC3\xA9\xE2\x82\xAC!", {}},
       ok + "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\n\xE9?!"},
      {"POST with a chunked body", "POST /p?k# HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       {}, kWaitReply},
      {"handler fails after setting the type", kPoll, {"text/plain", "", "boom"},
       error + "Content-Type: text/plain\r\nContent-Length: 4\r\n\r\nboom"},
      {"handler fails before setting anything", kPoll, {"", "", "no thread"},
       error + "Content-Length: 9\r\n\r\nno thread"},
      {"HEAD whose handler fails", "HEAD /p?k# HTTP/1.1\r\n\r\n", {"", "", "boom"},
       error + "Content-Length: 4\r\n\r\n"},
      {"PUT never reaches the handler", "PUT /p?k# HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", {}, ok + "\r\n", false},
      {"nor does a lower-case get", "get /p?k# HTTP/1.1\r\n\r\n", {}, ok + "\r\n", false},
  };
  for (const ReplyCase& c : cases) {
    SetScript(c.script);
    const size_t calls_before = Requests().size();
    const Received received = SendAndReadAll(port_, c.request);
    EXPECT_TRUE(received.closed && !received.reset) << c.name;
    EXPECT_EQ(received.bytes, c.reply) << c.name;
    EXPECT_EQ(Requests().size() - calls_before, c.reaches_handler ? 1u : 0u) << c.name;
  }
}

TEST_F(HttpServerWireTest, HandsTheHandlerMethodDocumentAndQuery) {
  SendAndReadAll(port_, "POST /a%41\\b#x?k%23+1#r HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
  SendAndReadAll(port_, "GET http://example.com/d\xC3\xA9?\xD0\xBA#q HTTP/1.1\r\n\r\n");
  const std::vector<RequestInfo> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].document, "/aA/b");
  EXPECT_EQ(requests[0].query_params, "k%23+1#r");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].document, "/d\xC3\x83\xC2\xA9") << "each raw byte as if it were escaped";
  EXPECT_EQ(requests[1].query_params, "\xD0\xBA#q") << "the query's bytes as they came";
}

TEST_F(HttpServerWireTest, AnswersAfterStreamingInATenMegabyteBody) {
  constexpr size_t kBodySize = 10 * 1024 * 1024;
  RawSocketClient client(port_);
  ASSERT_TRUE(client.Send("POST /p?k# HTTP/1.1\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n"));
  const std::string piece(64 * 1024, 'x');
  for (size_t sent = 0; sent < kBodySize; sent += piece.size()) ASSERT_TRUE(client.Send(piece));
  EXPECT_EQ(client.ReadUntilClose().bytes, kWaitReply);
}

// A reply far larger than the socket's send buffer goes out in pieces as the
// client reads, and the connection closes only after the last byte.
TEST_F(HttpServerWireTest, ReplyLargerThanTheSendBufferArrivesWhole) {
  std::string text(16 * 1024 * 1024, 'r');
  for (size_t i = 0; i < text.size(); i += 4099) text[i] = static_cast<char>('a' + i % 26);
  SetScript({"text/plain", text, {}});
  const Received received = SendAndReadAll(port_, kPoll);
  EXPECT_TRUE(received.closed && !received.reset);
  const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(text.size()) + "\r\n\r\n";
  ASSERT_EQ(received.bytes.size(), head.size() + text.size());
  EXPECT_TRUE(received.bytes == head + text);  // not EXPECT_EQ: a mismatch would print 16 MiB
}

// Extra bytes after the request are drained, not left to turn the close into
// a reset that could destroy the reply on its way.
TEST_F(HttpServerWireTest, ReplySurvivesBytesSentAfterTheRequest) {
  const Received received = SendAndReadAll(port_, kPoll + std::string(200 * 1024, 'j'));
  EXPECT_TRUE(received.closed);
  EXPECT_FALSE(received.reset);
  EXPECT_EQ(received.bytes, kWaitReply);
}

// A client that never stops sending after its reply is cut off once the
// server has drained its fill, instead of holding the connection for ever.
TEST_F(HttpServerWireTest, DrainingAfterTheReplyIsBoundedInBytes) {
  RawSocketClient client(port_);
  ASSERT_TRUE(client.Send(kPoll));
  const std::string junk(64 * 1024, 'j');
  bool cut_off = false;
  for (int i = 0; i < 1024 && !cut_off; ++i) cut_off = !client.Send(junk);  // up to 64 MiB
  EXPECT_TRUE(cut_off);
}

struct BrokenCase {
  const char* name;
  std::string bytes;
  bool hang_up_at_once = false;  ///< close without waiting; otherwise end our side and read
};

TEST_F(HttpServerWireTest, UnreadableRequestsGetNoReplyAndServingGoesOn) {
  const BrokenCase cases[] = {
      {"binary junk", "\x16\x03\x01\x00\xA5\x01\x00\x00"},
      {"no request line", "hello\r\n\r\n"},
      {"HTTP/0.9 request", "GET /p?k#\r\n\r\n"},
      {"header line without colon", "GET /p?k# HTTP/1.1\r\nHost\r\n\r\n"},
      {"head larger than 64 KiB", "GET /p?k# HTTP/1.1\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n"},
      {"two Content-Lengths", "POST /p?k# HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
      {"bad chunk size", "POST /p?k# HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
      {"client ends inside the head", "GET /p?k# HTTP/1.1\r\nHost: x\r\n"},
      {"client ends inside the body", "POST /p?k# HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
      {"client hangs up inside the head", "GET /p?k# HT", true},
      {"client hangs up without a byte", "", true},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      RawSocketClient client(port_);
      client.Send(c.bytes);  // may fail once the server has given up on us
      if (c.hang_up_at_once) {
        client.Close();
      } else {
        client.ShutdownSend();
        const Received received = client.ReadUntilClose();
        EXPECT_TRUE(received.closed);
        EXPECT_EQ(received.bytes, "");
      }
    }
    ExpectStillServing();
  }
  EXPECT_EQ(Requests().size(), std::size(cases));  // only the polls after each case
}

// Far more silent connections than I/O threads; fewer than the listen backlog,
// since a burst beyond it has the kernel drop handshakes the client then
// retries only after a second.
TEST_F(HttpServerWireTest, IdleConnectionsDoNotHoldUpOthers) {
  std::vector<std::unique_ptr<RawSocketClient>> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<RawSocketClient>(port_));
  ExpectStillServing();
  // An idle one is still served when it finally speaks.
  ASSERT_TRUE(idle.front()->Send(kPoll));
  EXPECT_EQ(idle.front()->ReadUntilClose().bytes, kWaitReply);
}

// Bytes a handler hands over ready go out as they are, from where it says,
// whatever their size: a small body in the one write with the head, a big
// one after it (never copied into the reply). HEAD gets the head alone.
TEST_F(HttpServerWireTest, DeliveredBytesGoOutAsTheyAre) {
  HttpServer server(
      [](const RequestInfo& request, ResponseInfo& response) {
        const size_t size = std::stoul(request.query_params);
        std::string entry = "k#X";
        for (size_t i = 0; i < size; ++i) entry += static_cast<char>(i * 7 % 256);
        response.content_type = "text/plain";
        response.delivered = std::move(entry);
        response.delivered_from = 3;
      },
      1);
  server.Start("127.0.0.1", 0);
  for (const size_t size : {size_t{5}, ServerConnection::kCopiedBodyLimit + 1, size_t{8} * 1024 * 1024}) {
    SCOPED_TRACE(size);
    std::string body;
    for (size_t i = 0; i < size; ++i) body += static_cast<char>(i * 7 % 256);
    const std::string head =
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
        std::to_string(size) + "\r\n\r\n";
    const std::string target = "/d?" + std::to_string(size);
    EXPECT_TRUE(SendAndReadAll(server.LocalPort(), "GET " + target + " HTTP/1.1\r\n\r\n").bytes == head + body);
    EXPECT_EQ(SendAndReadAll(server.LocalPort(), "HEAD " + target + " HTTP/1.1\r\n\r\n").bytes, head);
  }
}

// Part of a request holds the memory of what it sent, so it has a limited
// time from its first bytes (here a second): then the server closes it
// unanswered, one byte short of its end or not. A connection that has sent
// nothing holds nothing and is not timed; it is served when it speaks.
TEST_F(HttpServerWireTest, RequestNotFinishedInItsTimeIsClosedUnanswered) {
  HttpServer server([this](const RequestInfo& request, ResponseInfo& response) { Handle(request, response); }, 1,
                    std::chrono::seconds(1));
  server.Start("127.0.0.1", 0);
  RawSocketClient silent(server.LocalPort());
  const std::string poll = kPoll;
  const std::string unfinished[] = {
      "GET /a?k1# HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(60000, 'p'),
      poll.substr(0, poll.size() - 1),
  };
  std::vector<std::unique_ptr<RawSocketClient>> clients;
  for (const std::string& start : unfinished) {
    clients.push_back(std::make_unique<RawSocketClient>(server.LocalPort()));
    ASSERT_TRUE(clients.back()->Send(start));
  }
  for (auto& client : clients) {
    const Received received = client->ReadUntilClose();
    EXPECT_TRUE(received.closed) << "closed by the server, before the test's deadline";
    EXPECT_EQ(received.bytes, "");
  }
  ASSERT_TRUE(silent.Send(kPoll));
  EXPECT_EQ(silent.ReadUntilClose().bytes, kWaitReply);
  std::scoped_lock lock(mutex_);
  EXPECT_EQ(requests_.size(), 1u) << "only the silent one's request reached the handler";
}

// A connection that has sent part of its request is the server's, and Stop
// closes it. One that has sent nothing may still be the kernel's (on Linux
// the server is handed a connection once its first bytes come, or after a
// second): either way, whatever it sends after Stop gets no reply, and its
// connection ends.
TEST_F(HttpServerWireTest, StopClosesIdleConnections) {
  RawSocketClient silent(port_);
  RawSocketClient half_sent(port_);
  ASSERT_TRUE(half_sent.Send("GET /p?k# HTTP/1.1\r\n"));
  ASSERT_TRUE(server_.IsActive());
  server_.Stop();
  EXPECT_FALSE(server_.IsActive());
  silent.Send(kPoll);  // may fail once the connection is gone
  for (RawSocketClient* client : {&silent, &half_sent}) {
    const Received received = client->ReadUntilClose();
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(received.bytes, "");
  }
  server_.Stop();  // a second Stop does nothing
  EXPECT_THROW(RawSocketClient{port_}, std::system_error);
}

TEST_F(HttpServerWireTest, StopWaitsForTheHandlerCallUnderWay) {
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  HttpServer blocking([&](const RequestInfo&, ResponseInfo& response) {
    entered.set_value();
    release.get_future().wait();
    response.content_text = "late";
    finished = true;
  });
  blocking.Start("127.0.0.1", 0);
  RawSocketClient client(blocking.LocalPort());
  ASSERT_TRUE(client.Send(kPoll));
  entered.get_future().wait();

  auto stopped = std::async(std::launch::async, [&] {
    blocking.Stop();
    return finished.load();
  });
  // Stop may not return while the handler is held; give a wrong Stop the
  // chance to return early.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(stopped.get()) << "Stop returned before the handler had finished";
  EXPECT_FALSE(blocking.IsActive());
  EXPECT_TRUE(client.ReadUntilClose().closed);
}

// It would wait for its own thread; the refusal reaches the client as a 500.
TEST_F(HttpServerWireTest, StopFromTheHandlerIsRefused) {
  HttpServer* self = nullptr;
  HttpServer server([&](const RequestInfo&, ResponseInfo&) { self->Stop(); });
  self = &server;
  server.Start("127.0.0.1", 0);
  const std::string reply = SendAndReadAll(server.LocalPort(), kPoll).bytes;
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 500 Internal Server Error");
  EXPECT_TRUE(server.IsActive());
}

TEST_F(HttpServerWireTest, CanBeStartedAgainAfterStop) {
  server_.Stop();
  server_.Start("127.0.0.1", 0);
  EXPECT_TRUE(server_.IsActive());
  port_ = server_.LocalPort();
  ExpectStillServing();
}

TEST_F(HttpServerWireTest, BindFailureThrowsAndLeavesTheServerOff) {
  for (const char* address : {"127.0.0.1", "::1", "not an address"}) {
    HttpServer second([](const RequestInfo&, ResponseInfo&) {});
    EXPECT_THROW(second.Start(address, port_), BindError) << address;
    EXPECT_FALSE(second.IsActive()) << address;
  }
  ExpectStillServing();
}

// The kernel behaviour below is Linux's (under Wine too, whose sockets are
// Linux's); Windows refuses the connections its full backlog cannot hold.
// More clients than the listen backlog holds, each polling again as soon as
// it is answered, against a server that answers more slowly than they poll:
// the kernel's backlog is full whenever the server lets it fill, and the
// kernel resets a handshake it has had to drop for a few seconds in a row
// (the client sees the reset only once it has sent its poll). No poll may
// end like that: each one is answered.
TEST(HttpServerBehindLoadTest, SlowRepliesToMoreClientsThanTheBacklogHoldsResetNone) {
  constexpr int kClients = 100;
  // The load lasts longer than the kernel's patience with a dropped handshake.
  constexpr auto kLoadTime = std::chrono::seconds(12);
  HttpServer server([](const RequestInfo&, ResponseInfo& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a poll that is slow to answer
    response.content_type = "text/plain";
    response.content_text = "wait";
  });  // one I/O thread, as in the program
  server.Start("127.0.0.1", 0);
  const uint16_t port = server.LocalPort();

  std::mutex mutex;
  std::vector<std::string> failures;  // guarded by mutex
  std::atomic<long> polls{0};
  const auto end = std::chrono::steady_clock::now() + kLoadTime;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      while (std::chrono::steady_clock::now() < end) {
        ++polls;
        std::string failure;
        try {
          const Received received = SendAndReadAll(port, kPoll, std::chrono::minutes(2));
          if (received.bytes != kWaitReply) {
            failure = !received.closed ? "deadline passed" : received.reset ? "reset" : "closed";
            failure += " after " + std::to_string(received.bytes.size()) + " bytes";
          }
        } catch (const std::system_error& error) {
          failure = error.what();
        }
        if (!failure.empty()) {
          std::scoped_lock lock(mutex);
          failures.push_back(std::move(failure));
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << polls
                                << " polls unanswered, the first: " << failures.front();
}

}  // namespace
}  // namespace lumetra::net
