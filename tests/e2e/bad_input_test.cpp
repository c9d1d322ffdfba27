// Hostile and broken input to the local endpoint of the real program. None of
// it may reach anything but the fixed upstream, change the Host it names or
// add a line to the request it gets; unreadable requests get no reply; and
// thousands of idle connections do not stop the polls being answered.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/relay_fixture.hpp"
#include "support/fake_upstream.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// What every request to the upstream must be: the request line and the four
// fixed header lines, nothing else.
std::string UpstreamRequestFor(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html, */*\r\n"
         "Accept-Encoding: identity\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
}

// Bytes no HTTP client sends, the same each run.
std::string BinaryGarbage(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

class BadInputTest : public RelayFixture {
 protected:
  void SetUp() override {
    StandInForTheUpstream();  // answers with the target it was asked for
  }
  void TearDown() override {
    if (!relay_) return;
    EXPECT_TRUE(relay_->Running());
    EXPECT_EQ(LogText(), "") << "no download failed";
    EXPECT_EQ(Terminate(), 0);
  }

  /// A fresh key is queued, fetched and handed out.
  void ExpectStillServing() {
    const std::string n = std::to_string(++alive_);
    EXPECT_EQ(ReplyBody(PollUntilServed("/echo?alive" + n + "#n=" + n)), "echo?n=" + n);
  }

  /// True when the hard descriptor limit leaves room for `connections`
  /// beside the test's own needs.
  static bool HardLimitHolds(const rlimit& files, int connections) {
    return files.rlim_max == RLIM_INFINITY || files.rlim_max >= static_cast<rlim_t>(connections) + 1024;
  }

  /// Opens `count` connections to the relay into `idle`, each given to
  /// `prepare` with its number, and after every 8th sends a probe: a poll
  /// without a query. A burst beyond the listen backlog would have the
  /// kernel drop handshakes, retried only a second later; a probe is
  /// answered at once, and only once the relay has accepted every connection
  /// queued ahead of it. Returns the probes answered.
  int OpenIdle(int count, std::vector<std::unique_ptr<RawSocketClient>>& idle,
               const std::function<void(int, RawSocketClient&)>& prepare) {
    int probes_answered = 0;
    for (int i = 0; i < count; ++i) {
      idle.push_back(std::make_unique<RawSocketClient>(kRelayPort));
      prepare(i, *idle.back());
      if (i % 8 == 7) probes_answered += GetRaw("/echo") == "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    }
    return probes_answered;
  }

  int alive_ = 0;
};

TEST_F(BadInputTest, InjectionsReachOnlyTheFixedUpstreamWithItsFixedHeaders) {
  if (IsSkipped()) return;
  StartRelay();
  // Requests the relay reads: each is queued, and its target reaches the
  // upstream percent-encoded where it would break the request line.
  const struct Served {
    const char* name;
    std::string target;
    std::string headers;
    std::string upstream_target;
  } served[] = {
      {"CR LF escaped in the path", "/a%0d%0aHost:%20evil.example%0d%0aX-Injected:%201?i1#q=1", "",
       "/a%0D%0AHost:%20evil.example%0D%0AX-Injected:%201?q=1"},
      {"CR LF escaped in the query", "/d?i2#q=%0d%0aHost:%20evil.example", "", "/d?q=%0d%0aHost:%20evil.example"},
      {"wide escapes of CR LF", "/%u000d%u000aX:%20y?i3#q", "", "/%0D%0AX:%20y?q"},
      {"NUL escaped", "/a%00b?i4#q", "", "/a%00b?q"},
      {"absolute form naming another host", "http://evil.example:8080/d?i5#q", "", "/d?q"},
      {"another host after an @", "@evil.example/d?i6#q", "", "/@evil.example/d?q"},
      {"backslashes", "\\\\evil.example\\d?i7#q", "", "//evil.example/d?q"},
      {"Host header naming the relay otherwise", "/d?i8#q", "Host: LOCALHOST:800\r\n", "/d?q"},
      {"bytes above 0x7F in the path, each as its escape", "/d\xC3\xA9?i9#q", "", "/d%C3%A9?q"},
      {"a Cyrillic path", "/\xD0\xBA\xD0\xBE\xD1\x82?i12#s=1", "", "/%D0%BA%D0%BE%D1%82?s=1"},
      {"bytes above 0x7F after the key", "/d?i13#s=\xD0\xBA\xFF", "", "/d?s=%D0%BA%FF"},
      // Escaped delimiters keep their meaning: the same path, not another one.
      {"an escaped ? in the path", "/a%3Fb?i10#q", "", "/a%3Fb?q"},
      {"an escaped # in the last segment", "/a%23b?i11#q", "", "/a%23b?q"},
      {"an escaped %", "/e/a%25C3%25A9?i14#q", "", "/e/a%25C3%25A9?q"},
  };
  for (const Served& c : served) {
    SCOPED_TRACE(c.name);
    const std::string request = "GET " + c.target + " HTTP/1.1\r\n" + c.headers + "\r\n";
    EXPECT_EQ(ExchangeRaw(request), kWaitReply);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string reply;
    do {
      reply = ExchangeRaw(request);
    } while (ReplyBody(reply) == "wait" && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(ReplyBody(reply), c.upstream_target.substr(1)) << "the upstream answers with its target";
  }

  // Requests the relay cannot read: no reply, nothing queued.
  std::string many_lines;
  for (int i = 0; i < 2000; ++i) many_lines += "X-Line-" + std::to_string(i) + ": " + std::string(30, 'v') + "\r\n";
  const struct Refused {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"header block over 64 KiB", "GET /d?r1#refused HTTP/1.1\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n"},
      {"64 KiB of header lines", "GET /d?r2#refused HTTP/1.1\r\n" + many_lines + "\r\n"},
      {"binary garbage", BinaryGarbage(4096)},
      {"binary garbage after a request line", "GET /d?r3#refused HTTP/1.1\r\n" + BinaryGarbage(512)},
      {"truncated request line", "GET /d?r4#refused HT"},
      {"truncated head", "GET /d?r5#refused HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
      {"truncated body", "POST /d?r6#refused HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
      {"CR in the path", "GET /a\rHost: evil.example?r7#refused HTTP/1.1\r\n\r\n"},
      {"LF in the path", "GET /a\nHost: evil.example?r8#refused HTTP/1.1\r\n\r\n"},
      {"control characters in the path", "GET /a\x01\x7F?r9#refused HTTP/1.1\r\n\r\n"},
      {"NUL in the path", "GET /a\0b?r10#refused HTTP/1.1\r\n\r\n"s},
      {"tab in the path", "GET /a\tb?r11#refused HTTP/1.1\r\n\r\n"},
      {"header line continued by a fold", "GET /d?r12#refused HTTP/1.1\r\nX: a\r\n Host: evil.example\r\n\r\n"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    RawSocketClient client(kRelayPort);
    client.Send(c.bytes);  // may fail once the relay has given up on us
    client.ShutdownSend();
    const Received received = client.ReadUntilClose();
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(received.bytes, "");
    ExpectStillServing();
  }

  const auto requests = upstream_->Requests();
  EXPECT_EQ(requests.size(), std::size(served) + alive_) << "one fetch per readable key, no more";
  for (const auto& request : requests) {
    EXPECT_EQ(request.bytes, UpstreamRequestFor(request.target));
    EXPECT_EQ(request.target.find("refused"), std::string::npos) << request.target;
    for (const char c : request.target) EXPECT_TRUE(c > 0x20 && c < 0x7F) << request.target;
  }
}

// Keys that differ only in bytes above 0x7F (Latin letters in UTF-8,
// Cyrillic, a lone Latin-1 byte) are as many keys: all are queued at once,
// and with every reply waiting in the buffer, each poll gets its own.
TEST_F(BadInputTest, KeysThatDifferOnlyAboveAsciiAreKeptApart) {
  if (IsSkipped()) return;
  StartRelay();
  const std::string keys[] = {"\xC3\xA9#", "\xC3\xBC#", "\xD0\xBA\xD0\xBE\xD1\x82#",
                              "\xD0\xBA\xD0\xBE\xD0\xB4#", "\xE9#", "\xFC#"};
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(ReplyBody(GetRaw("/q?" + keys[i] + "a=" + std::to_string(i))), "wait") << i;
  }
  ASSERT_TRUE(upstream_->WaitForRequests(std::size(keys)));
  for (size_t i = std::size(keys); i-- > 0;) {
    EXPECT_EQ(ReplyBody(PollUntilServed("/q?" + keys[i] + "a=" + std::to_string(i))), "q?a=" + std::to_string(i))
        << i;
  }
  EXPECT_EQ(upstream_->Requests().size(), std::size(keys)) << "one fetch per key";
}

// The relay sets no limit on connections and no idle time: 5,000 that say
// nothing or stop inside their head hold a descriptor each, and the polls of
// a steady client keep being answered while they open and after.
TEST_F(BadInputTest, FiveThousandIdleConnectionsDoNotStopThePolls) {
  if (IsSkipped()) return;
  constexpr int kIdle = 5000;
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (!HardLimitHolds(files, kIdle)) GTEST_SKIP() << "the descriptor limit " << files.rlim_max << " is too low";
  files.rlim_cur = files.rlim_max;  // the relay, started after this, inherits it
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  StartRelay();

  std::atomic<bool> opening{true};
  std::atomic<int> answered{0};
  std::atomic<int> unanswered{0};
  std::thread steady([&] {
    for (int n = 0; opening; ++n) {
      const std::string body = ReplyBody(PollUntilServed("/echo?steady" + std::to_string(n) + "#n=" + std::to_string(n)));
      (body == "echo?n=" + std::to_string(n) ? answered : unanswered)++;
    }
  });
  std::vector<std::unique_ptr<RawSocketClient>> idle;
  const int probes_answered = OpenIdle(kIdle, idle, [](int i, RawSocketClient& client) {
    if (i % 2 == 1) client.Send("GET /echo?idle" + std::to_string(i) + "#x HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  });
  opening = false;
  steady.join();
  EXPECT_EQ(probes_answered, kIdle / 8);
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(unanswered.load(), 0);

  // With every idle connection still open, fresh keys are served.
  for (int i = 0; i < 20; ++i) ExpectStillServing();
  // An idle one is answered once it finishes its request.
  ASSERT_TRUE(idle[1]->Send("\r\n"));
  EXPECT_EQ(idle[1]->ReadUntilClose().bytes, kWaitReply);
  idle.clear();
  ExpectStillServing();
}

// Started as many desktops start programs, with a soft limit of 1,024 open
// files: 2,000 idle connections (a page's preconnects, say) still leave the
// polls served, as the Linux program raises its soft limit to the hard one.
TEST_F(BadInputTest, TwoThousandIdleConnectionsUnderASoftLimitOf1024DoNotStopThePolls) {
  if (IsSkipped()) return;
  constexpr int kIdle = 2000;
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (!HardLimitHolds(files, kIdle)) GTEST_SKIP() << "the descriptor limit " << files.rlim_max << " is too low";
  rlimit desktop = files;
  desktop.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &desktop), 0);
  StartRelay();  // inherits the desktop's limits
  files.rlim_cur = files.rlim_max;  // the test itself needs more than 1,024
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  if (!Launcher::Current().UnderWine()) {
    const std::string limits = ReadFileText("/proc/" + std::to_string(relay_->Pid()) + "/limits");
    std::istringstream lines(limits);
    std::string line;
    while (std::getline(lines, line) && !line.starts_with("Max open files")) {
    }
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, hard) << line;
  }

  std::vector<std::unique_ptr<RawSocketClient>> idle;
  const int probes_answered = OpenIdle(kIdle, idle, [](int, RawSocketClient&) {});
  EXPECT_EQ(probes_answered, kIdle / 8);
  for (int i = 0; i < 5; ++i) ExpectStillServing();
  idle.clear();
  ExpectStillServing();
}

}  // namespace
}  // namespace lumetra::testing
