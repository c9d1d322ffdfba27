// The sample data server on its own, over raw sockets: what it answers to
// each kind of request, that it keeps a connection while the client does,
// and its log of one line per request.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <string>

#include "support/build_paths.hpp"
#include "support/process.hpp"
#include "support/raw_socket_client.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;

// The server is started without arguments, so this must be the port it listens on by itself.
constexpr uint16_t kSamplePort = 80;

// Builds the exact bytes expected, so the order of the header lines matters too. Content-Length
// counts the newlines around a body: "\nSAMPLE 0.7375 sample quote for /d\n" gives 35. An
// extra_header must bring its own CR LF.
std::string Reply(const std::string& status, const std::string& body, bool closes,
                  const std::string& extra_header = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra_header + (closes ? "Connection: close\r\n" : "") +
         "\r\n" + body;
}

// Each line in `fields` must end in CR LF; the last CR LF here is the blank line that ends the
// head.
std::string Get(const std::string& target, const std::string& fields = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}

class SampleServerLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before the start: a server already on the port would otherwise satisfy the wait
    // below and be tested instead.
    if (!PortRefuses("127.0.0.1", kSamplePort))
      GTEST_SKIP() << "127.0.0.1:80 is taken: run through ctest (private network namespace)";
    ProcessOptions options;
    options.executable = SampleServerExecutable();
    options.stdout_path = (folder_.Path() / "log.txt").string();
    options.stderr_path = (folder_.Path() / "stderr.txt").string();
    server_ = std::make_unique<ChildProcess>(options);
    ASSERT_TRUE(WaitForPort("127.0.0.1", kSamplePort, 60s, server_.get()))
        << ReadFileText(folder_.Path() / "stderr.txt");
  }

  // Declared before server_, so it is destroyed after it: the folder outlives the process object
  // whose output goes there.
  TempFolder folder_{"lumetra-sample"};
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(SampleServerLinuxTest, AnswersEachRequestAndKeepsTheConnectionWhileTheClientDoes) {
  const std::string quote = "\nEURUSD 1.2073 sample quote for /quote?symbol=eurusd&tf=5\n";
  struct Case {
    const char* name;
    std::string sent;  // then the client ends its side
    std::string answered;
  };
  // The flag to Reply says whether the answer announces the close. "/never" follows a request that
  // asked to close, so no answer to it is expected. "a%2Fb" becomes A2FB: the percent sign is
  // dropped, not decoded.
  const Case cases[] = {
      {"one GET", Get("/quote?symbol=eurusd&tf=5"), Reply("200 OK", quote, false)},
      {"two GETs on one connection", Get("/quote?symbol=eurusd&tf=5") + Get("/d"),
       Reply("200 OK", quote, false) + Reply("200 OK", "\nSAMPLE 0.7375 sample quote for /d\n", false)},
      {"a symbol of odd characters", Get("/q?tf=1&symbol=a%2Fb"),
       Reply("200 OK", "\nA2FB 2.3402 sample quote for /q?tf=1&symbol=a%2Fb\n", false)},
      {"the client closes", Get("/d", "Connection: close\r\n") + Get("/never"),
       Reply("200 OK", "\nSAMPLE 0.7375 sample quote for /d\n", true)},
      {"HTTP/1.0", "GET /d HTTP/1.0\r\n\r\n", Reply("200 OK", "\nSAMPLE 0.7375 sample quote for /d\n", true)},
      {"HTTP/1.0 kept alive", "GET /d HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       Reply("200 OK", "\nSAMPLE 0.7375 sample quote for /d\n", false)},
      {"not a GET", "POST /d HTTP/1.1\r\nContent-Length: 2\r\n\r\nab",
       Reply("405 Method Not Allowed", "Only GET is answered here\n", true, "Allow: GET\r\n")},
      {"a GET with a body", Get("/d", "Content-Length: 2\r\n") + "ab",
       Reply("400 Bad Request", "A GET carries no body here\n", true)},
      {"not HTTP", "hello\r\n\r\n", Reply("400 Bad Request", "Bad Request\n", true)},
      {"a target of 2049 bytes", Get("/" + std::string(2048, 'a')),
       Reply("414 URI Too Long", "URI Too Long\n", true)},
      {"a head that never ends", "GET /d HTTP/1.1\r\nX: " + std::string(9000, 'x'),
       Reply("431 Request Header Fields Too Large", "Request Header Fields Too Large\n", true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawSocketClient client(kSamplePort);
    ASSERT_TRUE(client.Send(c.sent));
    // Replies that keep the connection announce no close, so the server must see the client's end
    // before the read below can finish.
    client.ShutdownSend();
    const Received received = client.ReadUntilClose();
    // A reset could discard reply bytes still under way, so an orderly close is required even
    // where the server leaves input unanswered.
    EXPECT_TRUE(received.closed && !received.reset);
    EXPECT_EQ(received.bytes, c.answered);
  }

  // Ended first, so that the log is complete when it is read.
  server_->Signal(SIGTERM);
  EXPECT_EQ(server_->WaitForExit(30s), std::optional<int>(0));
  std::istringstream log(ReadFileText(folder_.Path() / "log.txt"));
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(line, "listening on 127.0.0.1:80");
  int requests = 0;
  while (std::getline(log, line)) {
    ++requests;
    if (requests == 1) {
      // Drops the text up to the first space. Cases run in order, so this line belongs to "one
      // GET".
      EXPECT_EQ(line.substr(line.find(' ') + 1), "GET /quote?symbol=eurusd&tf=5 HTTP/1.1 -> 200 OK");
    }
  }
  // Eleven cases, one with two GETs; refused requests count, "/never" does not.
  EXPECT_EQ(requests, 12);  // one per request answered
  EXPECT_EQ(ReadFileText(folder_.Path() / "stderr.txt"), "");
}

}  // namespace
}  // namespace lumetra::testing
