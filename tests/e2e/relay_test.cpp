// The real program against a real third-party upstream: nginx on
// 127.0.0.1:80, keeping its connection alive between downloads.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/relay_fixture.hpp"
#include "support/nginx_upstream.hpp"

namespace lumetra::testing {
namespace {

class RelayTest : public RelayFixture {
 protected:
  void SetUp() override {
    SkipOutsideTheNamespace();
    if (IsSkipped()) return;
    try {
      nginx_ = std::make_unique<NginxUpstream>(80);
    } catch (const std::exception& error) {
      GTEST_SKIP() << "no nginx upstream: " << error.what();
    }
    StartRelay();
  }
  void TearDown() override {
    if (relay_) {
      EXPECT_EQ(Terminate(), 0);
    }
  }

  std::unique_ptr<NginxUpstream> nginx_;
};

TEST_F(RelayTest, RepliesArriveFromNginxEachToItsOwnKey) {
  nginx_->WriteFile("quote.txt", "=1.0875 \xE9");  // the é arrives as the same byte
  EXPECT_EQ(ReplyBody(GetRaw("/files/quote.txt?eurusd#tf=5")), "wait");
  EXPECT_EQ(PollUntilServed("/files/quote.txt?eurusd#tf=5"),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\n"
            "Content-Length: 8\r\n\r\n1.0875 \xE9");

  // Several keys at once: each reply names the query it was fetched for.
  for (int i = 0; i < 5; ++i) GetRaw("/echo?k" + std::to_string(i) + "#n=" + std::to_string(i));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ReplyBody(PollUntilServed("/echo?k" + std::to_string(i) + "#n=" + std::to_string(i))),
              "cho:n=" + std::to_string(i));
  }

  // Six downloads, all over the one connection the relay keeps open. nginx
  // writes a line once it has sent its reply: wait for the sixth.
  std::string log = nginx_->AccessLog();
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::count(log.begin(), log.end(), '\n') < 6 && std::chrono::steady_clock::now() < deadline;
       log = nginx_->AccessLog()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::istringstream access(log);
  std::vector<std::string> connections, requests;
  for (std::string connection, method, target, version, status;
       access >> connection >> method >> target >> version >> status;) {
    connections.push_back(connection);
    requests.push_back(method + " " + target + " " + status);
  }
  ASSERT_GE(requests.size(), 6u);
  EXPECT_EQ(requests[0], "GET /files/quote.txt?tf=5 200");
  for (int i = 0; i < 5; ++i) {
    const std::string echo = "GET /echo?n=" + std::to_string(i) + " 200";
    EXPECT_EQ(std::count(requests.begin(), requests.end(), echo), 1) << echo;
  }
  EXPECT_EQ(std::count(connections.begin(), connections.end(), connections[0]),
            static_cast<long>(connections.size()))
      << log;
  EXPECT_EQ(LogText(), "") << "no download failed";
  EXPECT_EQ(ReplyBody(GetRaw("/echo?k0#n=0")), "wait") << "a reply is handed out once";
}

}  // namespace
}  // namespace lumetra::testing
