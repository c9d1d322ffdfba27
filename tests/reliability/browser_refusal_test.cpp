// Requests a web browser sends for a page are refused before the handler:
// each header block of the table is sent twice over a real socket to a fresh
// relay, once for a key whose reply is buffered and once for a new key while
// the queue holds 101 lines. A refused request gets the 403 and leaves the
// buffer, the queue, the workers, the upstream and the window untouched; a
// served one takes the reply, empties the queue and makes a download.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability/in_process_relay.hpp"
#include "support/fake_upstream.hpp"
#include "support/raw_socket_client.hpp"
#include "support/relay_wire.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;

enum class Verdict { kServed, kOrigin, kFetchMetadata, kHostCount, kHost };

std::string ReasonFor(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOrigin:
      return "Forbidden: the request carries an Origin header, so a web page sent it; the relay serves only local "
             "programs.\n";
    case Verdict::kFetchMetadata:
      return "Forbidden: the request carries a Sec-Fetch header, which only web browsers send; browsers are refused, "
             "the relay serves only local programs.\n";
    case Verdict::kHostCount:
      return "Forbidden: the request carries more than one Host header.\n";
    case Verdict::kHost:
      return "Forbidden: the Host header does not name this relay (a loopback address, with the relay's port if "
             "any).\n";
    case Verdict::kServed:
      break;
  }
  return "";
}

std::string Refusal(Verdict verdict, bool with_body) {
  const std::string reason = ReasonFor(verdict);
  return "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(reason.size()) + "\r\n\r\n" + (with_body ? reason : "");
}

constexpr char kKeptReply[] =
    "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nkept";

struct Case {
  const char* name;
  std::string request;  // "{target}" and "{port}" (the listening port) are filled in
  Verdict verdict;
};

// A GET with `headers` (each line ended by CR LF).
std::string Get(const std::string& headers) { return "GET {target} HTTP/1.1\r\n" + headers + "\r\n"; }

std::string Fill(std::string text, const std::string& placeholder, const std::string& value) {
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

std::string Request(const Case& c, const std::string& target, uint16_t port) {
  return Fill(Fill(c.request, "{target}", target), "{port}", std::to_string(port));
}

std::vector<std::string> QueueLines(int count) {
  std::vector<std::string> lines;
  for (int n = 0; n < count; ++n) lines.push_back("http://seeded.invalid/q?s" + std::to_string(n) + "#");
  return lines;
}

void SeedQueue(BrokerState& state, const std::vector<std::string>& urls) {
  auto broker = state.Lock();
  for (const std::string& url : urls) broker.AddToQueue({url, url.substr(url.find('?') + 1), url.find('?') + 1});
}

const Case kCases[] = {
    {"no Origin", Get("Host: 127.0.0.1:{port}\r\n"), Verdict::kServed},
    {"Origin of a page", Get("Host: 127.0.0.1:{port}\r\nOrigin: http://127.0.0.2:8080\r\n"), Verdict::kOrigin},
    {"Origin null", Get("Host: 127.0.0.1:{port}\r\nOrigin: null\r\n"), Verdict::kOrigin},
    {"origin, lower case and empty", Get("Host: 127.0.0.1:{port}\r\norigin:\r\n"), Verdict::kOrigin},
    {"Sec-Fetch-Site none", Get("Host: 127.0.0.1:{port}\r\nSec-Fetch-Site: none\r\n"), Verdict::kFetchMetadata},
    // A navigation the user started that a web site redirected to the relay.
    {"redirected navigation",
     Get("Host: 127.0.0.1:{port}\r\nSec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: "
         "document\r\nSec-Fetch-User: ?1\r\n"),
     Verdict::kFetchMetadata},
    {"Sec-Fetch-Mode alone", Get("Host: 127.0.0.1:{port}\r\nSec-Fetch-Mode: no-cors\r\n"), Verdict::kFetchMetadata},
    {"Sec-Fetch-Dest alone, empty", Get("Host: 127.0.0.1:{port}\r\nSec-Fetch-Dest:\r\n"), Verdict::kFetchMetadata},
    {"sec-fetch-user, lower case", Get("Host: 127.0.0.1:{port}\r\nsec-fetch-user: ?1\r\n"), Verdict::kFetchMetadata},
    {"Sec-Fetch-Else, no such field", Get("Host: 127.0.0.1:{port}\r\nSec-Fetch-Else: x\r\n"), Verdict::kServed},
    {"Sec-Fetch-Site same-origin", Get("Host: 127.0.0.1:{port}\r\nSec-Fetch-Site: same-origin\r\n"),
     Verdict::kFetchMetadata},
    {"Sec-Fetch-Site same-site", Get("Host: 127.0.0.1:{port}\r\nSec-Fetch-Site: same-site\r\n"),
     Verdict::kFetchMetadata},
    {"Sec-Fetch-Site cross-site", Get("Host: 127.0.0.1:{port}\r\nSec-Fetch-Site: cross-site\r\n"),
     Verdict::kFetchMetadata},
    {"Sec-Fetch-Site unknown", Get("Host: 127.0.0.1:{port}\r\nSec-Fetch-Site: sideways\r\n"), Verdict::kFetchMetadata},
    {"sec-fetch-site, lower case", Get("sec-fetch-site: cross-site\r\n"), Verdict::kFetchMetadata},
    {"Host 127.0.0.1", Get("Host: 127.0.0.1\r\n"), Verdict::kServed},
    {"Host 127.0.0.1 with the port", Get("Host: 127.0.0.1:{port}\r\n"), Verdict::kServed},
    {"Host 127.0.0.5 with the port", Get("Host: 127.0.0.5:{port}\r\n"), Verdict::kServed},
    {"Host localhost", Get("Host: localhost\r\n"), Verdict::kServed},
    {"Host LOCALHOST with the port", Get("Host: LOCALHOST:{port}\r\n"), Verdict::kServed},
    {"Host localhost.", Get("Host: localhost.\r\n"), Verdict::kServed},
    {"Host [::1] with the port", Get("Host: [::1]:{port}\r\n"), Verdict::kServed},
    {"Host with another port", Get("Host: 127.0.0.1:8080\r\n"), Verdict::kHost},
    {"Host with an empty port", Get("Host: 127.0.0.1:\r\n"), Verdict::kHost},
    {"Host evil.example", Get("Host: evil.example\r\n"), Verdict::kHost},
    {"Host evil.example with the port", Get("Host: evil.example:{port}\r\n"), Verdict::kHost},
    {"Host 127.0.0.1.evil.example", Get("Host: 127.0.0.1.evil.example\r\n"), Verdict::kHost},
    {"hOsT, mixed case, foreign", Get("hOsT: evil.example\r\n"), Verdict::kHost},
    {"Host empty", Get("Host:\r\n"), Verdict::kHost},
    {"Host twice", Get("Host: 127.0.0.1:{port}\r\nHost: 127.0.0.1:{port}\r\n"), Verdict::kHostCount},
    {"no Host, HTTP/1.0", "GET {target} HTTP/1.0\r\n\r\n", Verdict::kServed},
    {"form POST with a body",
     "POST {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: null\r\nContent-Length: 3\r\n\r\na=1",
     Verdict::kOrigin},
    {"HEAD from a page", "HEAD {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nSec-Fetch-Site: cross-site\r\n\r\n",
     Verdict::kFetchMetadata},
    {"PUT with an Origin", "PUT {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: null\r\n\r\n",
     Verdict::kOrigin},
};

TEST(BrowserRefusalWireTest, RefusedRequestsChangeNothingAndServedOnesWork) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeUpstream upstream;
    InProcessRelay relay(upstream.BaseUrl(), net::ClientTimeouts{10s, 10s});
    const uint16_t port = relay.Port();
    ASSERT_NE(port, 8080) << "the table's other port must not be the listening one";
    relay.State().Lock().AddToBuffer("b#Xkept");

    const Received buffered = SendAndReadAll(port, Request(c, "/p?b#r", port));
    EXPECT_TRUE(buffered.closed && !buffered.reset);
    const std::vector<std::string> seeded = QueueLines(101);
    SeedQueue(relay.State(), seeded);
    const Received fresh = SendAndReadAll(port, Request(c, "/p?new#r", port));
    EXPECT_TRUE(fresh.closed && !fresh.reset);

    if (c.verdict == Verdict::kServed) {
      EXPECT_EQ(buffered.bytes, kKeptReply);
      EXPECT_EQ(fresh.bytes, kWaitReply);
      // Both replies are the handler's own, and it asked for the status.
      EXPECT_GE(relay.StatusShown(), 1);
      ASSERT_TRUE(upstream.WaitForRequests(1));
      EXPECT_EQ(upstream.Requests().front().target, "/p?r");
      ASSERT_TRUE(relay.WaitForWorkers(60s));
      // One download, the fresh key's: a second call of the handler for the
      // buffered poll would have found its reply gone and queued it again.
      EXPECT_EQ(upstream.Requests().size(), 1u);
      continue;
    }
    const std::string refusal = Refusal(c.verdict, !c.request.starts_with("HEAD"));
    EXPECT_EQ(buffered.bytes, refusal);
    EXPECT_EQ(fresh.bytes, refusal);
    // The handler never ran: it would have asked for the status, handed out
    // the buffered reply and queued the fresh key (both checked below).
    EXPECT_EQ(relay.StatusShown(), 0);
    EXPECT_EQ(relay.LiveWorkers(), 0);
    const BrokerSnapshot snapshot = relay.State().Snapshot();
    EXPECT_EQ(snapshot.queue_urls, seeded);
    EXPECT_EQ(snapshot.buffer_count, 1);
    if (snapshot.buffer_count == 1) {
      EXPECT_EQ(relay.State().Lock().BufferEntry(1), "b#Xkept");
    }
    EXPECT_EQ(snapshot.active_downloads, 0);
    EXPECT_TRUE(upstream.Requests().empty());
  }
}

}  // namespace
}  // namespace lumetra::testing
