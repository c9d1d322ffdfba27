/*
 * Runs the HTTP client against a scripted upstream on the loopback interface and checks both ends:
 * the text or exception the caller gets, and the requests and connections the upstream counted. A
 * test queues actions with Enqueue and then calls Get, and each queued action answers one request.
 * Once the queue is empty the upstream answers 200 with the request's own target as the body, so
 * "/b" coming back shows that the GET was served without a script. Actions must therefore be
 * queued in request order, right before the GET they are meant for.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "net/charset.hpp"
#include "support/fake_upstream.hpp"

namespace lumetra::net {
namespace {

using testing::FakeUpstream;
using testing::OkReply;
using testing::UpstreamAction;
using namespace std::chrono_literals;

// kText covers any body that is returned, the empty one of a 204 included. An orderly close by the
// peer is kept apart from kFailure, which takes refused statuses, malformed replies, bad URLs,
// timeouts and resets alike.
enum class Outcome { kText, kFailure, kClosedGracefully };

struct Attempt {
  Outcome outcome;
  std::string text;  // the body, or the exception's message
};

// Turns the two exception types into values so that table-driven cases can compare them. The
// closed-gracefully handler stands first: were that type derived from EIdException, the other
// order would report such closes as kFailure. Any other exception passes through and fails the
// test.
Attempt TryGet(HttpClient& client, const std::string& url) {
  try {
    return {Outcome::kText, client.Get(url)};
  } catch (const EIdConnClosedGracefully& closed) {
    return {Outcome::kClosedGracefully, closed.what()};
  } catch (const EIdException& failure) {
    return {Outcome::kFailure, failure.what()};
  }
}

class HttpClientWireTest : public ::testing::Test {
 protected:
  // The target is appended to the base URL as it is, so it has to bring its own leading slash.
  std::string Url(const std::string& target = "/d?x=1") const { return upstream_.BaseUrl() + target; }

  // GoogleTest builds a new fixture for each test, so the request list and connection count start
  // empty. Members are destroyed in reverse order, which ends the client before the upstream it
  // talks to.
  FakeUpstream upstream_;
  HttpClient client_;
};

TEST_F(HttpClientWireTest, SendsExactlyTheRequestBytes) {
  upstream_.Enqueue(UpstreamAction::Reply(OkReply("ok")));
  EXPECT_EQ(client_.Get(Url("/ind/get.php?a=1&b=x y#k")), "ok");
  // An ASSERT, because the next line indexes the list and must not run when it is empty.
  ASSERT_EQ(upstream_.Requests().size(), 1u);
  // Of the target "/ind/get.php?a=1&b=x y#k" only the space changes, to %20; the fragment "#k"
  // goes out too. Comparing the whole string also pins the order of the headers and the absence of
  // further ones. The port differs from run to run, so the Host line is put together here.
  EXPECT_EQ(upstream_.Requests()[0].bytes,
            "GET /ind/get.php?a=1&b=x%20y#k HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(upstream_.Port()) + "\r\n"
            "Accept: text/html, */*\r\n"
            "Accept-Encoding: identity\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n");
}

TEST_F(HttpClientWireTest, ReadsEachKindOfReply) {
  // Shared by the chunked cases. In the whole one, "5;x=y" gives a size of 5 with an extension to
  // be skipped, "6" brings " world", and "0" ends the body before the trailer "T: 1", leaving the
  // 11 bytes "hello world".
  const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The order of the cases matters, since they share one client. A GET that loses a kept
  // connection before any reply byte is sent again, so "close without reply" and "reset" must
  // follow a case that leaves no connection open. After a plain 200 the second try would find the
  // queue empty and return "/d?x=1" as text.
  const struct {
    const char* name;
    UpstreamAction action;
    Outcome outcome;
    // For a refused status this is the status line, not the body: the 404 case expects "HTTP/1.1
    // 404 Not Found" and never "gone".
    std::string text;
  } cases[] = {
      {"100 then 200", UpstreamAction::Reply("HTTP/1.1 100 Continue\r\n\r\n" + OkReply("ok")), Outcome::kText, "ok"},
      {"103 with its hints, then 200",
       UpstreamAction::Reply("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n" + OkReply("ok")),
       Outcome::kText, "ok"},
      {"102, 100 and 199, then 200",
       UpstreamAction::Reply("HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 199 X\r\n\r\n" +
                             OkReply("ok")),
       Outcome::kText, "ok"},
      {"101 is final, and no success", UpstreamAction::Reply("HTTP/1.1 101 Switching Protocols\r\n\r\n"),
       Outcome::kFailure, "HTTP/1.1 101 Switching Protocols"},
      {"chunked", UpstreamAction::Reply(kChunkedHead + "5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nT: 1\r\n\r\n"),
       Outcome::kText, "hello world"},
      {"content-length closed early",
       UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(60, 'x')),
       Outcome::kClosedGracefully, "Connection Closed Gracefully."},
      {"close inside the header block", UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\nContent-Ty"),
       Outcome::kClosedGracefully, "Connection Closed Gracefully."},
      {"until close", UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\n\r\nuntil close"), Outcome::kText,
       "until close"},
      {"dripped byte by byte", UpstreamAction::Drip(OkReply("slow"), 1ms), Outcome::kText, "slow"},
      {"204", UpstreamAction::Reply("HTTP/1.1 204 No Content\r\n\r\n"), Outcome::kText, ""},
      {"201 with Location", UpstreamAction::Reply("HTTP/1.1 201 Created\r\nLocation: /n\r\nContent-Length: 1\r\n\r\nc"),
       Outcome::kText, "c"},
      {"windows-1251", UpstreamAction::Reply(OkReply("\xCF\xF0\xE8\xE2\xE5\xF2", "Content-Type: text/plain; charset=windows-1251\r\n")),
       Outcome::kText, "Привет"},
      {"koi8-r quoted", UpstreamAction::Reply(OkReply("\xF0\xD2\xC9", "Content-Type: text/html;Charset=\"KOI8-R\"\r\n")),
       Outcome::kText, "При"},
      {"302", UpstreamAction::Reply("HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 3\r\n\r\nbye"),
       Outcome::kFailure, "HTTP/1.1 302 Found"},
      {"404", UpstreamAction::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"), Outcome::kFailure,
       "HTTP/1.1 404 Not Found"},
      {"200 with Location", UpstreamAction::Reply("HTTP/1.1 200 OK\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"),
       Outcome::kFailure, "HTTP/1.1 200 OK"},
      {"status line without a number", UpstreamAction::ReplyAndClose("HTTP/1.1 OK\r\n\r\n"), Outcome::kFailure,
       "HTTP/1.1 OK"},
      {"broken header line", UpstreamAction::Reply("HTTP/1.1 200 OK\r\nno colon\r\n\r\n"), Outcome::kFailure,
       "Invalid header line: no colon"},
      {"close without reply", UpstreamAction::CloseWithoutReply(), Outcome::kClosedGracefully,
       "Connection Closed Gracefully."},
      {"close inside the status line", UpstreamAction::ReplyAndClose("HTTP/1.1 200"), Outcome::kClosedGracefully,
       "Connection Closed Gracefully."},
      {"close after 100", UpstreamAction::ReplyAndClose("HTTP/1.1 100 Continue\r\n\r\n"), Outcome::kClosedGracefully,
       "Connection Closed Gracefully."},
      {"close after 103", UpstreamAction::ReplyAndClose("HTTP/1.1 103 Early Hints\r\n\r\n"),
       Outcome::kClosedGracefully, "Connection Closed Gracefully."},
      {"close inside a chunk", UpstreamAction::ReplyAndClose(kChunkedHead + "a\r\nhello"), Outcome::kClosedGracefully,
       "Connection Closed Gracefully."},
      {"reset", UpstreamAction::Reset(), Outcome::kFailure, "Socket Error # 10054\r\nConnection reset by peer."},
  };
  for (const auto& c : cases) {
#if defined(_WIN32)
    // Under Wine a reset reaches the client as an orderly close whenever
    // Wine's server notices it first: it reads the socket's pending error to
    // report it (getsockopt SO_ERROR, seen with strace), which on Linux
    // clears it, and the receive that follows sees an end of stream. Windows
    // itself reports 10054; here the case runs where the reset always arrives.
    if (std::string_view(c.name) == "reset") continue;
#endif
    upstream_.Enqueue(c.action);
    const Attempt attempt = TryGet(client_, Url());
    // Streams the text as well, so a wrong outcome shows at once which body or message came
    // instead.
    EXPECT_EQ(attempt.outcome, c.outcome) << c.name << ": " << attempt.text;
    EXPECT_EQ(attempt.text, c.text) << c.name;
  }
}

TEST_F(HttpClientWireTest, BodyWithoutCharsetReachesLatin1ByteForByte) {
  std::string bytes;
  // Runs from 1 to 255, giving 255 bytes with zero left out. Get returns decoded text, so encoding
  // it back must restore each byte, which fails if any value is dropped, replaced or merged with
  // another.
  for (int byte = 1; byte < 256; ++byte) bytes += static_cast<char>(byte);
  upstream_.Enqueue(UpstreamAction::Reply(OkReply(bytes, "Content-Type: text/plain\r\n")));
  EXPECT_EQ(EncodeLatin1(client_.Get(Url())), bytes);
}

TEST_F(HttpClientWireTest, SilentUpstreamTimesOut) {
  // A client of its own with a short idle limit, so the test ends after about 200 ms instead of
  // the default wait.
  HttpClient client({.connect = 5s, .idle = 200ms});
  upstream_.Enqueue(UpstreamAction::StaySilent());
  const Attempt attempt = TryGet(client, Url());
  EXPECT_EQ(attempt.outcome, Outcome::kFailure);
  EXPECT_EQ(attempt.text, "Socket Error # 10060\r\nConnection timed out.");
}

TEST_F(HttpClientWireTest, IdleTimeCountsFromTheLastByte) {
  // Forty bytes 20 ms apart take longer than the idle limit, yet never keep
  // the client waiting that long for one byte.
  HttpClient client({.connect = 5s, .idle = 500ms});
  // Forty gaps of 20 ms make 800 ms, well over the limit of 500 ms, while each single gap stays
  // far below it. A limit on the whole reply would fail here.
  upstream_.Enqueue(UpstreamAction::Drip(OkReply("patience"), 20ms));
  EXPECT_EQ(client.Get(Url()), "patience");
}

TEST_F(HttpClientWireTest, RefusedPortGivesSocketError10061) {
  std::uint16_t closed_port = 0;
  {
    asio::io_context io;
    // Port 0 lets the system pick a free port. This constructor also binds and listens, so
    // local_endpoint already holds the real number.
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed_port = probe.local_endpoint().port();
  }  // closed again: nobody listens there now
  const Attempt attempt = TryGet(client_, "http://127.0.0.1:" + std::to_string(closed_port) + "/d");
  EXPECT_EQ(attempt.outcome, Outcome::kFailure);
  EXPECT_EQ(attempt.text, "Socket Error # 10061\r\nConnection refused.");
}

TEST_F(HttpClientWireTest, UrlThatCannotBeFetchedFailsWithoutConnecting) {
  const Attempt attempt = TryGet(client_, "https://127.0.0.1/d");
  EXPECT_EQ(attempt.outcome, Outcome::kFailure);
  EXPECT_EQ(attempt.text, "Unsupported protocol in URL: https");
  EXPECT_EQ(upstream_.AcceptedConnections(), 0);
}

TEST_F(HttpClientWireTest, ThreeGetsShareOneConnection) {
  for (const std::string target : {"/a", "/b?1", "/c"}) EXPECT_EQ(client_.Get(Url(target)), target);
  EXPECT_EQ(upstream_.AcceptedConnections(), 1);
  ASSERT_EQ(upstream_.Requests().size(), 3u);
  // Connections are numbered from 1, so the third request came over the first one.
  EXPECT_EQ(upstream_.Requests()[2].connection, 1);
}

TEST_F(HttpClientWireTest, IdleConnectionClosedByTheUpstreamIsReplaced) {
  EXPECT_EQ(client_.Get(Url("/a")), "/a");
  // Must be exactly one: with no idle connection to close, the rest of the test would not exercise
  // a replacement.
  ASSERT_EQ(upstream_.CloseIdleConnections(), 1);
  EXPECT_EQ(client_.Get(Url("/b")), "/b");
  EXPECT_EQ(upstream_.AcceptedConnections(), 2);
  EXPECT_EQ(upstream_.Requests()[1].connection, 2);
}

TEST_F(HttpClientWireTest, ConnectionEndsAfterRepliesThatSaySo) {
  const struct {
    const char* name;
    UpstreamAction first;
  } cases[] = {
      {"Connection: close", UpstreamAction::Reply(OkReply("a", "Connection: close\r\n"))},
      {"HTTP/1.0", UpstreamAction::Reply("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\na")},
      {"body until close", UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\n\r\na")},
      {"failure status", UpstreamAction::Reply("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n")},
      {"bytes after the reply", UpstreamAction::Reply(OkReply("a") + "HTTP/1.1 200 OK\r\n")},
  };
  int connections = 0;
  for (const auto& c : cases) {
    upstream_.Enqueue(c.first);
    // The result is ignored because the 500 case throws while the others return a body; only what
    // happens to the connection counts.
    TryGet(client_, Url("/first"));
    EXPECT_EQ(client_.Get(Url("/second")), "/second") << c.name;
    // Each case costs one connection for "/first" and one for "/second", so the running total goes
    // 2, 4, 6, 8, 10. This holds only because the connection kept after "/second" is closed below;
    // otherwise the next "/first" would reuse it and the case would add just one.
    connections += 2;
    EXPECT_EQ(upstream_.AcceptedConnections(), connections) << c.name;
    upstream_.CloseIdleConnections();  // the next case starts afresh
  }
}

// The upstream closes its kept connection just as the next request goes out:
// a GET that met the close (or a reset) before any byte of its reply goes
// once more, on a fresh connection. Anything else is what it says.
TEST_F(HttpClientWireTest, GetLostToTheKeptConnectionsCloseGoesOnceMoreOnAFreshOne) {
  const std::string kReset = "Socket Error # 10054\r\nConnection reset by peer.";
  const struct {
    const char* name;
    // A second action is used up only if the client sends the request again.
    std::vector<UpstreamAction> actions;  // for the second GET's requests, in turn
    Outcome outcome;
    std::string text;
    // 3 stands for "/a", "/b" and "/b" once more; 2 means that "/b" was not repeated, because part
    // of its reply had arrived. Cases where the fresh connection fails as well still expect 3,
    // which limits the client to a single repeat.
    size_t requests;  // in all, the first GET's included
    int connections;
  } cases[] = {
      {"closed before a byte", {UpstreamAction::CloseWithoutReply()}, Outcome::kText, "/b", 3, 2},
      {"reset before a byte", {UpstreamAction::Reset()}, Outcome::kText, "/b", 3, 2},
      {"the fresh connection closes too", {UpstreamAction::CloseWithoutReply(), UpstreamAction::CloseWithoutReply()},
       Outcome::kClosedGracefully, "Connection Closed Gracefully.", 3, 2},
      {"the fresh connection is reset", {UpstreamAction::CloseWithoutReply(), UpstreamAction::Reset()},
       Outcome::kFailure, kReset, 3, 2},
      {"closed inside the reply", {UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\nContent-Le")},
       Outcome::kClosedGracefully, "Connection Closed Gracefully.", 2, 1},
      {"reset inside the reply", {UpstreamAction::Reset("HTTP/1.1 200 OK\r\n")}, Outcome::kFailure, kReset, 2, 1},
  };
  for (const auto& c : cases) {
#if defined(_WIN32)
    // A reset may reach a program under Wine as an orderly close (see
    // ReadsEachKindOfReply); where only a reset can tell the outcome, the case
    // runs where the reset always arrives.
    if (c.outcome == Outcome::kFailure) continue;
#endif
    // A new upstream and client for each case, so both counts start at zero and no earlier
    // connection is carried over.
    FakeUpstream upstream;
    HttpClient client;
    const std::string base = upstream.BaseUrl();
    EXPECT_EQ(client.Get(base + "/a"), "/a") << c.name;
    // Queued only after "/a" has been answered; earlier, "/a" would take the first action and
    // there would be no kept connection to lose.
    for (const auto& action : c.actions) upstream.Enqueue(action);
    const Attempt attempt = TryGet(client, base + "/b");
    EXPECT_EQ(attempt.outcome, c.outcome) << c.name << ": " << attempt.text;
    EXPECT_EQ(attempt.text, c.text) << c.name;
    EXPECT_EQ(upstream.Requests().size(), c.requests) << c.name;
    EXPECT_EQ(upstream.AcceptedConnections(), c.connections) << c.name;
    // Comes after the counts are checked, as it adds a request of its own. The queue is empty by
    // now, so the echoed "/c" shows that the client recovers even from the failing cases.
    EXPECT_EQ(client.Get(base + "/c"), "/c") << c.name << ": the next GET is served";
  }
}

}  // namespace
}  // namespace lumetra::net
