// Polls that come faster than the downloads: 20 indicators, each polling its
// own key every 250 ms, against an upstream that takes 100 ms a reply. Served
// newest first alone, most keys would never be served; the oldest line goes
// first once eight downloads have passed it over, so every key is served,
// and none waits for more downloads than that bound and the lines queued
// before it. Waits are counted in downloads, which a busy machine does not
// change, not in seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "broker/broker_state.hpp"
#include "e2e/indicator_poll.hpp"
#include "e2e/relay_fixture.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kIndicators = 20;
constexpr int kCyclesEach = 3;

// The upstream numbers its requests; each reply names the request's query.
class NumberingUpstream {
 public:
  explicit NumberingUpstream(FakeUpstream& upstream) {
    upstream.SetResponder([this](const SeenRequest& request) {
      const std::string query = request.target.substr(request.target.find('?') + 1);
      {
        std::scoped_lock lock(mutex_);
        number_of_[query] = ++requests_;
      }
      std::this_thread::sleep_for(100ms);
      return UpstreamAction::Reply(OkReply("\n" + query));
    });
  }
  long Requests() const {
    std::scoped_lock lock(mutex_);
    return requests_;
  }
  long NumberOf(const std::string& query) const {
    std::scoped_lock lock(mutex_);
    const auto found = number_of_.find(query);
    return found == number_of_.end() ? -1 : found->second;
  }

 private:
  mutable std::mutex mutex_;
  long requests_ = 0;
  std::map<std::string, long> number_of_;
};

class FairnessLinuxTest : public RelayFixture {
 protected:
  void SetUp() override {
    StandInForTheUpstream();
    if (IsSkipped() || HasFatalFailure()) return;
    numbering_ = std::make_unique<NumberingUpstream>(*upstream_);
    StartRelay();
  }
  void TearDown() override {
    if (relay_) {
      EXPECT_EQ(Terminate(), 0);
    }
  }
  std::unique_ptr<NumberingUpstream> numbering_;
};

TEST_F(FairnessLinuxTest, KeysPolledFasterThanTheDownloadsAreEachServedWithinABoundedNumberOfDownloads) {
  if (IsSkipped() || HasFatalFailure()) return;
  // The most downloads of other lines that one line may wait for: the bound,
  // the other keys' lines queued before it, and one more, since a line may
  // already be taken for download when its request reaches the upstream.
  const long bound = static_cast<long>(BrokerState::kPassOverLimit) + kIndicators;
  // A safety net against a relay that stops serving, not a measurement.
  const auto give_up = std::chrono::steady_clock::now() + 3min;
  std::vector<long> most_waited(kIndicators, 0);
  std::vector<int> served(kIndicators, 0);
  std::vector<std::string> faults(kIndicators);
  std::vector<std::thread> indicators;
  for (int i = 0; i < kIndicators; ++i) {
    indicators.emplace_back([&, i] {
      long queued_after = -1;  // the upstream's request count once the cycle's line was queued
      while (served[i] < kCyclesEach && std::chrono::steady_clock::now() < give_up) {
        const std::string query = "id=" + std::to_string(i) + "&c=" + std::to_string(served[i]);
        const IndicatorPoll poll = PollAsAnIndicator("/q?k" + std::to_string(i) + "#" + query);
        if (poll.outcome == IndicatorPoll::Outcome::kWait && queued_after < 0) {
          queued_after = numbering_->Requests();  // read after the poll that queued the line
        } else if (poll.outcome == IndicatorPoll::Outcome::kBody) {
          if (poll.body != query) {
            faults[i] = "cycle " + std::to_string(served[i]) + " got: " + poll.body;
            return;
          }
          if (queued_after >= 0) most_waited[i] = std::max(most_waited[i], numbering_->NumberOf(query) - queued_after - 1);
          queued_after = -1;
          ++served[i];
        } else if (poll.outcome != IndicatorPoll::Outcome::kWait) {
          faults[i] = "not a whole reply: " + poll.body;
          return;
        }
        std::this_thread::sleep_for(250ms);
      }
    });
  }
  for (auto& indicator : indicators) indicator.join();
  for (int i = 0; i < kIndicators; ++i) {
    SCOPED_TRACE("indicator " + std::to_string(i));
    EXPECT_EQ(faults[i], "");
    EXPECT_EQ(served[i], kCyclesEach) << "each key served, every cycle";
    EXPECT_LE(most_waited[i], bound) << "downloads of other lines while its line waited";
  }
  RecordProperty("most_downloads_waited", std::to_string(*std::max_element(most_waited.begin(), most_waited.end())));
  RecordProperty("downloads", std::to_string(numbering_->Requests()));
  EXPECT_TRUE(relay_->Running());
}

}  // namespace
}  // namespace lumetra::testing
