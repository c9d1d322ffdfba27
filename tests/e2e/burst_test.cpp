// Indicators on many charts poll together when a new bar opens. A burst of
// connections that the relay has not yet taken must wait in the kernel's
// queue, not be dropped: a dropped handshake is retried by the client only a
// second later.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/relay_fixture.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;

// The TcpExt counters of the calling process's network namespace: each
// end-to-end case runs in one of its own, so only the relay's listening
// socket and the test's own sockets count in them.
std::map<std::string, long> TcpExtCounters() {
  std::ifstream file("/proc/net/netstat");
  std::string names;
  std::string values;
  while (std::getline(file, names) && std::getline(file, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream name_words(names);
    std::istringstream value_words(values);
    std::map<std::string, long> counters;
    std::string name;
    std::string value;
    name_words >> name;
    value_words >> value;
    while (name_words >> name && value_words >> value) counters[name] = std::stol(value);
    return counters;
  }
  return {};
}

long ListenOverflows() { return TcpExtCounters()["ListenOverflows"]; }

int SystemListenMaximum() {
  std::ifstream file("/proc/sys/net/core/somaxconn");
  int maximum = 0;
  file >> maximum;
  return maximum;
}

// The relay is stopped while the clients connect, so the burst finds it as
// slow as it can ever be: every connection has to wait in the kernel's
// queue until the relay runs again.
class StoppedRelay {
 public:
  explicit StoppedRelay(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~StoppedRelay() { Continue(); }
  StoppedRelay(const StoppedRelay&) = delete;
  StoppedRelay& operator=(const StoppedRelay&) = delete;
  void Continue() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

class PollBurstLinuxTest : public RelayFixture {
 protected:
  void SetUp() override {
    StandInForTheUpstream();  // every poll queues a download, each one answered
  }
  void TearDown() override {
    if (!relay_) return;
    EXPECT_TRUE(relay_->Running());
    EXPECT_EQ(LogText(), "") << "no download failed";
    EXPECT_EQ(Terminate(), 0);
  }
};

TEST_F(PollBurstLinuxTest, TwoHundredConnectsAtOnceAllWaitInTheQueueAndAreAnswered) {
  if (IsSkipped()) return;
  constexpr int kClients = 200;
  // The kernel caps every backlog at net.core.somaxconn, 4096 by default in
  // a fresh network namespace.
  if (SystemListenMaximum() < kClients) GTEST_SKIP() << "net.core.somaxconn is below " << kClients;
  StartRelay();
  const std::map<std::string, long> before = TcpExtCounters();

  std::vector<std::string> replies(kClients);
  std::atomic<int> sent{0};
  std::latch start(kClients + 1);
  std::vector<std::thread> clients;
  bool dropped = false;
  {
    StoppedRelay stopped(relay_->Pid());
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&, i] {
        start.arrive_and_wait();
        try {
          RawSocketClient client(kRelayPort);  // returns once the kernel has completed the handshake
          const std::string key = "burst" + std::to_string(i);
          client.Send("GET /bar?" + key + "#k=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
          ++sent;
          replies[i] = client.ReadUntilClose(60s).bytes;
        } catch (const std::system_error& error) {
          replies[i] = error.what();
          ++sent;
        }
      });
    }
    start.arrive_and_wait();
    // Until every client has connected and sent its poll, or the kernel has
    // dropped a handshake (whose client then waits for its retry, which the
    // stopped relay cannot make room for). The deadline only keeps a broken
    // run from hanging.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (sent < kClients && ListenOverflows() == before.at("ListenOverflows") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    dropped = ListenOverflows() != before.at("ListenOverflows");
  }
  // Those whose handshake was dropped connect on their retry, now that the
  // relay takes connections again.
  for (std::thread& client : clients) client.join();
  EXPECT_FALSE(dropped) << "the kernel dropped handshakes of the burst";

  int answered = 0;
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    EXPECT_EQ(replies[i], kWaitReply);
    answered += replies[i] == kWaitReply;
  }
  EXPECT_EQ(answered, kClients);
  const std::map<std::string, long> after = TcpExtCounters();
  for (const char* counter : {"ListenOverflows", "ListenDrops"}) {
    EXPECT_EQ(after.at(counter), before.at(counter)) << counter;
  }
}

}  // namespace
}  // namespace lumetra::testing
