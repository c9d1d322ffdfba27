// A seeded chaos run against the real program. The upstream mixes whole
// replies with slow, chunked and close-framed ones, early closes, replies cut
// short in the head or the body, kept connections closed at once, and now
// and then a failure status that makes the relay log it and restart.
// Indicators with ASCII and non-ASCII keys and paths check every body they
// are handed against what their own key asked for.
//
//   LUMETRA_CHAOS_SECONDS   how long the indicators poll (default 60)
//   LUMETRA_CHAOS_SEED      the upstream's and the indicators' seed (default 1)
//   LUMETRA_CHAOS_FLOODERS  programs that poll fresh keys as fast as they can
//                           beside the indicators (default 0)
//
// It reports wrong or cut bodies (must be none), keys that waited longer than
// a minute for their reply (none: the relay's own idle limit is half that),
// restarts against the failures sent and the new log entries (equal), and the
// relay's resident size, threads and descriptors over the run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "e2e/indicator_poll.hpp"
#include "e2e/relay_fixture.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long Setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atol(value) : fallback;
}

// The path as the upstream's request carries it, %XX escapes decoded.
std::string DecodedPath(const std::string& target) {
  std::string decoded;
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size()) {
      decoded += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += target[i];
    }
  }
  return decoded;
}

// What the upstream does with one request, and how often (weights).
enum class Mix {
  kWhole,           // 200 with Content-Length, connection kept
  kWholeThenClose,  // the same, then the kept connection closed at once
  kUntilClose,      // no length: the close ends the body
  kChunked,         // three chunks, connection kept
  kSlow,            // one byte every 2 ms
  kEarlyClose,      // closed before a byte of a reply
  kCutBody,         // closed a byte short of its Content-Length
  kCutHead,         // closed inside the head
  kCutChunks,       // closed after the first chunk
  kFailure,         // a 500: the relay logs it and restarts
};
constexpr struct {
  Mix mix;
  int weight;
} kMix[] = {
    {Mix::kWhole, 400}, {Mix::kWholeThenClose, 80}, {Mix::kUntilClose, 60}, {Mix::kChunked, 100},
    {Mix::kSlow, 40},   {Mix::kEarlyClose, 50},     {Mix::kCutBody, 50},    {Mix::kCutHead, 30},
    {Mix::kCutChunks, 30}, {Mix::kFailure, 2},
};

class ChaosUpstream {
 public:
  ChaosUpstream(FakeUpstream& upstream, unsigned seed) : random_(seed) {
    upstream.SetResponder([this](const SeenRequest& request) { return Answer(request); });
  }
  /// No failure is sent from now on; returns how many were.
  long StopFailing() {
    std::scoped_lock lock(failing_mutex_);
    failing_ = false;
    return failures_;
  }
  long Requests() const { return requests_; }

 private:
  UpstreamAction Answer(const SeenRequest& request) {
    ++requests_;
    // The relay drops a reply's first character: the line feed.
    const std::string body = "\n" + DecodedPath(request.target);
    switch (Draw()) {
      case Mix::kWhole: return UpstreamAction::Reply(OkReply(body));
      case Mix::kWholeThenClose: return UpstreamAction::ReplyAndClose(OkReply(body));
      case Mix::kUntilClose: return UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\n\r\n" + body);
      case Mix::kChunked: return UpstreamAction::Reply(Chunked(body, true));
      case Mix::kSlow: return UpstreamAction::Drip(OkReply(body), 2ms);
      case Mix::kEarlyClose: return UpstreamAction::CloseWithoutReply();
      case Mix::kCutBody:  // handed out, the part that came would show as a wrong body
        return UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 8) +
                                             "\r\n\r\n" + body + " and th");
      case Mix::kCutHead: return UpstreamAction::ReplyAndClose("HTTP/1.1 200 OK\r\nContent-Le");
      case Mix::kCutChunks: return UpstreamAction::ReplyAndClose(Chunked(body, false));
      case Mix::kFailure:
        return UpstreamAction::Reply("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nboom");
    }
    return UpstreamAction::CloseWithoutReply();
  }

  // Called on the upstream's one thread only.
  Mix Draw() {
    int total = 0;
    for (const auto& entry : kMix) total += entry.weight;
    int pick = std::uniform_int_distribution<int>(0, total - 1)(random_);
    for (const auto& entry : kMix) {
      if (pick < entry.weight) {
        if (entry.mix != Mix::kFailure) return entry.mix;
        // Decided and counted at once, so that StopFailing's count is every
        // failure sent.
        std::scoped_lock lock(failing_mutex_);
        if (!failing_) return Mix::kWhole;
        ++failures_;
        return Mix::kFailure;
      }
      pick -= entry.weight;
    }
    return Mix::kWhole;
  }

  static std::string Chunked(const std::string& body, bool whole) {
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const size_t third = body.size() / 3 + 1;
    for (size_t at = 0; at < body.size(); at += third) {
      const std::string chunk = body.substr(at, third);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      reply += size + chunk + "\r\n";
      if (!whole) return reply;
    }
    return reply + "0\r\n\r\n";
  }

  std::mt19937 random_;
  std::mutex failing_mutex_;
  bool failing_ = true;  // guarded by failing_mutex_
  long failures_ = 0;    // guarded by failing_mutex_
  std::atomic<long> requests_{0};
};

struct IndicatorReport {
  long served = 0;
  long wrong = 0;
  long waited_too_long = 0;
  Clock::duration longest_wait{};
  std::string first_wrong;
};

// Indicator `i`: its own key and path, ASCII or not, and its poll interval.
void RunIndicator(int i, unsigned seed, Clock::time_point end, IndicatorReport& report) {
  const std::string n = std::to_string(i);
  const std::string key = (i % 3 == 0 ? "инд" : "ind") + n + "#";
  const std::string path = i % 2 == 0 ? "/котировки/" + n : "/q/" + n;
  std::mt19937 random(seed + i);
  const auto pause = std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 40)(random));
  for (long cycle = 0; Clock::now() < end; ++cycle) {
    const std::string query = "id=" + n + "&c=" + std::to_string(cycle);
    const auto asked = Clock::now();
    for (;;) {
      const IndicatorPoll poll = PollAsAnIndicator(path + "?" + key + query);
      if (poll.outcome == IndicatorPoll::Outcome::kBody || poll.outcome == IndicatorPoll::Outcome::kBroken) {
        if (poll.outcome == IndicatorPoll::Outcome::kBody && poll.body == path + "?" + query) {
          ++report.served;
        } else if (report.wrong++ == 0) {
          report.first_wrong = path + "?" + key + query + " got: " + poll.body.substr(0, 200);
        }
        break;
      }
      if (Clock::now() - asked > 60s) {
        ++report.waited_too_long;
        break;
      }
      std::this_thread::sleep_for(pause);
    }
    report.longest_wait = std::max(report.longest_wait, Clock::now() - asked);
  }
}

// A program that polls a fresh key with every poll.
void RunFlooder(int f, Clock::time_point end, std::atomic<long>& polls) {
  for (long k = 0; Clock::now() < end; ++k) {
    PollAsAnIndicator("/flood?f" + std::to_string(f) + "k" + std::to_string(k) + "#x");
    ++polls;
  }
}

// What /proc shows of a copy of the relay: resident kB, threads, descriptors.
struct Footprint {
  long resident_kb = 0;
  long threads = 0;
  long descriptors = 0;
};
Footprint FootprintOf(pid_t pid) {
  Footprint footprint{ProcessStatusValue(pid, "VmRSS"), ProcessStatusValue(pid, "Threads"), 0};
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    (void)entry;
    ++footprint.descriptors;
  }
  return footprint;
}

class ChaosLoadTest : public RestartingRelayFixture {
 protected:
  void SetUp() override {
    BecomeSubreaper();
    if (IsSkipped() || HasFatalFailure()) return;
    StandInForTheUpstream();
    if (IsSkipped() || HasFatalFailure()) return;
    chaos_ = std::make_unique<ChaosUpstream>(*upstream_, seed_);
    StartRelay();
  }

  // Counts the copies that end: each one that ends has restarted itself
  // (the last one is ended after the count). The first copy is the test's
  // child, the later ones are orphaned to the test, its subreaper; each is
  // reaped here, the first through its ChildProcess.
  void WatchCopies(std::atomic<bool>& stop, std::atomic<long>& ended) {
    const pid_t first = relay_->Pid();
    while (!stop) {
      siginfo_t info{};
      if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      if (info.si_pid == first) {
        relay_->WaitForExit(0ms);
      } else {
        waitpid(info.si_pid, nullptr, 0);
      }
      ++ended;
    }
  }

  const unsigned seed_ = static_cast<unsigned>(Setting("LUMETRA_CHAOS_SEED", 1));
  std::unique_ptr<ChaosUpstream> chaos_;
};

TEST_F(ChaosLoadTest, EveryIndicatorGetsOnlyItsOwnWholeRepliesWhateverTheUpstreamDoes) {
  if (IsSkipped() || HasFatalFailure()) return;
  const long seconds = Setting("LUMETRA_CHAOS_SECONDS", 60);
  const int indicators = static_cast<int>(Setting("LUMETRA_CHAOS_INDICATORS", 12));
  const int flooders = static_cast<int>(Setting("LUMETRA_CHAOS_FLOODERS", 0));
  std::cout << "chaos run: seed " << seed_ << ", " << seconds << " s, " << indicators << " indicators, " << flooders
            << " flooders" << std::endl;

  std::atomic<bool> stop_watching{false};
  std::atomic<long> ended{0};
  std::thread watcher([&] { WatchCopies(stop_watching, ended); });
  Footprint most;
  std::thread sampler([&] {
    while (!stop_watching) {
      const auto copies = CopiesRunning();
      if (copies.size() == 1) {
        const Footprint now = FootprintOf(copies[0]);
        most = {std::max(most.resident_kb, now.resident_kb), std::max(most.threads, now.threads),
                std::max(most.descriptors, now.descriptors)};
      }
      std::this_thread::sleep_for(250ms);
    }
  });

  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<IndicatorReport> reports(indicators);
  std::atomic<long> flood_polls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < indicators; ++i) threads.emplace_back([&, i] { RunIndicator(i, seed_, end, reports[i]); });
  for (int f = 0; f < flooders; ++f) threads.emplace_back([&, f] { RunFlooder(f, end, flood_polls); });
  for (auto& thread : threads) thread.join();

  // No failure is sent from now on: the restarts they caused can be counted.
  const long failures = chaos_->StopFailing();
  for (auto deadline = Clock::now() + 60s; Clock::now() < deadline && (ended < failures || CopiesRunning().size() != 1);)
    std::this_thread::sleep_for(10ms);
  stop_watching = true;
  watcher.join();
  sampler.join();

  IndicatorReport all;
  long fewest = reports.empty() ? 0 : reports[0].served, most_served = fewest;
  for (int i = 0; i < indicators; ++i) {
    const IndicatorReport& report = reports[i];
    all.served += report.served;
    fewest = std::min(fewest, report.served);
    most_served = std::max(most_served, report.served);
    all.wrong += report.wrong;
    all.waited_too_long += report.waited_too_long;
    all.longest_wait = std::max(all.longest_wait, report.longest_wait);
    EXPECT_EQ(report.wrong, 0) << "indicator " << i << ": " << report.first_wrong;
    EXPECT_GT(report.served, 0) << "indicator " << i;
  }
  const auto longest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(all.longest_wait).count();
  std::cout << "served " << all.served << " replies (" << fewest << " to " << most_served << " an indicator) from "
            << chaos_->Requests() << " upstream requests; wrong or cut "
            << all.wrong << "; waited past a minute " << all.waited_too_long << "; longest wait " << longest_ms
            << " ms; flood polls " << flood_polls << "\nfailures sent " << failures << ", copies ended " << ended
            << ", log entries " << LogEntries() << "\nrelay at most " << most.resident_kb << " kB resident, "
            << most.threads << " threads, " << most.descriptors << " descriptors" << std::endl;
  RecordProperty("served", std::to_string(all.served));
  RecordProperty("longest_wait_ms", std::to_string(longest_ms));
  RecordProperty("restarts", std::to_string(ended.load()));
  EXPECT_EQ(all.waited_too_long, 0);
  EXPECT_EQ(ended, failures) << "one restart for each failure sent";
  EXPECT_EQ(LogEntries(), static_cast<size_t>(failures)) << "one log entry for each failure sent";
  EXPECT_EQ(CopiesRunning().size(), 1u);
}

}  // namespace
}  // namespace lumetra::testing
