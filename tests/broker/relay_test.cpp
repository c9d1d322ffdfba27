#include "broker/relay.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include <asio.hpp>

#include "support/fake_upstream.hpp"
#include "support/raw_socket_client.hpp"
#include "support/recording_failures.hpp"
#include "support/recording_status_view.hpp"
#include "support/test_ui_thread.hpp"

namespace lumetra {
namespace {

using namespace std::chrono_literals;

// The body of the local server's reply to a poll over a real socket.
std::string PollOverSocket(uint16_t port, const std::string& query) {
  const std::string reply =
      testing::SendAndReadAll(port, "GET /d?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").bytes;
  const size_t body = reply.find("\r\n\r\n");
  return body == std::string::npos ? "(no reply)" : reply.substr(body + 4);
}

// A port on which nothing listens: bound, then given back.
uint16_t ClosedPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

// A relay whose queued window updates run before it goes: the publisher's
// steps on the UI thread refer to it.
class DrainedRelay : public Relay {
 public:
  DrainedRelay(RelayConfig config, testing::TestUiThread& ui, StatusView& view, FailureHandling& failure)
      : Relay(std::move(config), ui, view, failure), ui_(ui) {}
  ~DrainedRelay() {
    StopServer();  // no poll asks for an update after this
    ui_.Drain();
  }

 private:
  testing::TestUiThread& ui_;
};

class RelayWireTest : public ::testing::Test {
 protected:
  RelayConfig Config(const std::string& upstream_base) {
    RelayConfig config;
    config.address = "127.0.0.1";
    config.upstream_base = upstream_base;
    config.client_timeouts = {5s, 5s};
    return config;
  }
  bool WaitForWorkers(const Relay& relay) {
    for (auto deadline = std::chrono::steady_clock::now() + 20s; relay.LiveWorkers() > 0;) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  testing::TestUiThread ui_;
  testing::RecordingStatusView view_;
  testing::RecordingFailures failures_;
};

TEST_F(RelayWireTest, PollOverTheSocketIsFetchedAndServedFromTheBuffer) {
  testing::FakeUpstream upstream;  // answers with the target it was asked for
  DrainedRelay relay(Config(upstream.BaseUrl()), ui_, view_, failures_);
  relay.Start();
  ASSERT_TRUE(relay.ServerActive());
  EXPECT_EQ(PollOverSocket(relay.ServerPort(), "k1#x=1"), "wait");
  ASSERT_TRUE(WaitForWorkers(relay));
  EXPECT_EQ(PollOverSocket(relay.ServerPort(), "k1#x=1"), "d?x=1");
  ui_.Drain();
  EXPECT_GE(view_.server_status_shown, 1);  // the polls asked the window for the status
}

// Log entry first, with the server still on; then the server goes off, and
// only then is the fresh copy launched.
TEST_F(RelayWireTest, FailedDownloadIsLoggedThenTheServerGoesOffThenTheProgramRestarts) {
  RelayConfig config = Config("http://127.0.0.1:" + std::to_string(ClosedPort()));
  // Each step notes whether the server was on when it ran.
  class StepsSeen : public FailureHandling {
   public:
    void WriteErrorLog(const std::string& entry) override {
      steps.push_back("log " + entry + (running->ServerActive() ? " (on)" : " (off)"));
    }
    void Restart() override {
      steps.push_back(running->ServerActive() ? "restart (on)" : "restart (off)");
      restarted.set_value();
    }
    const Relay* running = nullptr;
    std::vector<std::string> steps;  // written by the failing worker only
    std::promise<void> restarted;
  } seen;
  DrainedRelay relay(config, ui_, view_, seen);
  seen.running = &relay;
  relay.Start();
  EXPECT_EQ(PollOverSocket(relay.ServerPort(), "k1#x=1"), "wait");
  ASSERT_EQ(seen.restarted.get_future().wait_for(60s), std::future_status::ready);
  ASSERT_TRUE(WaitForWorkers(relay));
  EXPECT_EQ(seen.steps, (std::vector<std::string>{"log Socket Error # 10061\r\nConnection refused. (on)", "restart (off)"}));
}

TEST_F(RelayWireTest, SecondRelayOnTheSamePortCannotStart) {
  DrainedRelay first(Config("http://127.0.0.1"), ui_, view_, failures_);
  first.Start();
  RelayConfig config = Config("http://127.0.0.1");
  config.port = first.ServerPort();
  DrainedRelay second(config, ui_, view_, failures_);
  EXPECT_THROW(second.Start(), net::BindError);
  EXPECT_FALSE(second.ServerActive());
  EXPECT_TRUE(first.ServerActive());
}

}  // namespace
}  // namespace lumetra
