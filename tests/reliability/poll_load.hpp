#pragma once
// Many indicators polling the relay at once, each over a connection of its
// own per poll, each owning a share of the keys. Every reply must name the key
// and the cycle it was polled for, so a reply handed to a wrong key, or handed
// out twice, shows up as a fault.
//
// A key k polls "/echo?k<k>#id=<k>&c=<cycle>": the upstream answers
// "echo:id=<k>&c=<cycle>", and the relay hands that out without its first
// character.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/raw_socket_client.hpp"

namespace lumetra::testing {

struct LoadPlan {
  uint16_t port = 800;
  int clients = 50;
  int keys = 1000;     ///< key k belongs to client k % clients
  int first_key = 0;   ///< keys are first_key .. first_key + keys - 1
  long polls = 0;      ///< at least this many polls in all (shared evenly)
  /// True: a client polls one key until its reply arrives, then the next, so
  /// at most `clients` keys are outstanding. False: it polls its keys in turn
  /// without waiting, `polls` in all, and leaves whatever is outstanding.
  bool one_key_at_a_time = true;
  /// True: a served key starts a new cycle. False: each key is served once.
  bool cycles = true;
};

struct LoadReport {
  long polls = 0;
  long replies = 0;
  long faults = 0;
  std::vector<std::string> first_faults;  ///< the first few, for the message
  std::vector<int> served;                ///< replies per key, indexed from first_key
  std::vector<int> cycles;                ///< the cycle each key stands at
};

/// Every client polls each of its keys twice in turn without waiting for
/// any reply: with the upstream held, every key is queued and none served.
inline LoadPlan FloodPlan(uint16_t port) {
  LoadPlan flood;
  flood.port = port;
  flood.one_key_at_a_time = false;
  flood.cycles = false;
  flood.polls = 2 * flood.keys;
  return flood;
}

/// After `flood`: every client collects its keys, one at a time, until each
/// has been served once.
inline LoadPlan CollectPlan(const LoadPlan& flood) {
  LoadPlan collect = flood;
  collect.one_key_at_a_time = true;
  collect.polls = 0;
  return collect;
}

/// The query a poll for `key` in `cycle` sends, and the body its reply carries.
inline std::string LoadQuery(int key, int cycle) {
  return "k" + std::to_string(key) + "#id=" + std::to_string(key) + "&c=" + std::to_string(cycle);
}
inline std::string LoadReplyBody(int key, int cycle) {
  return "cho:id=" + std::to_string(key) + "&c=" + std::to_string(cycle);
}

namespace load_detail {

inline constexpr std::string_view kOk = "HTTP/1.1 200 OK\r\n";

class Run {
 public:
  Run(const LoadPlan& plan, LoadReport& report) : plan_(plan), report_(report) {
    report_.served.assign(plan.keys, 0);
    report_.cycles.assign(plan.keys, 0);
  }

  void Client(int client) {
    std::vector<int> own;  // indices into the report's vectors
    for (int k = client; k < plan_.keys; k += plan_.clients) own.push_back(k);
    if (own.empty()) return;
    const long budget = (plan_.polls + plan_.clients - 1) / plan_.clients;
    long polls = 0;
    size_t at = 0;
    bool outstanding = false;  // the current key has been answered "wait"
    for (;;) {
      if (Finished(own, polls, budget, outstanding)) break;
      const int k = own[at];
      if (!plan_.cycles && report_.served[k] > 0) {  // served for good: skip it
        at = (at + 1) % own.size();
        continue;
      }
      ++polls;
      const bool served = Poll(k);
      outstanding = !served;
      if (served || !plan_.one_key_at_a_time) at = (at + 1) % own.size();
    }
    std::scoped_lock lock(mutex_);
    report_.polls += polls;
  }

  long Replies() const { return replies_; }

 private:
  bool Finished(const std::vector<int>& own, long polls, long budget, bool outstanding) const {
    const bool all_served = std::all_of(own.begin(), own.end(), [&](int k) { return report_.served[k] > 0; });
    if (!plan_.cycles && all_served) return true;
    if (!plan_.one_key_at_a_time) return polls >= budget;
    return polls >= budget && !outstanding && all_served;
  }

  // One poll for key index `k`; true when its reply arrived.
  bool Poll(int k) {
    const int key = plan_.first_key + k;
    const int cycle = report_.cycles[k];
    Received received;
    try {
      // A generous deadline: under the sanitizers, on a busy machine, a poll
      // behind a thousand worker starts can take many seconds.
      received = SendAndReadAll(plan_.port, "GET /echo?" + LoadQuery(key, cycle) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                std::chrono::minutes(2));
    } catch (const std::system_error& error) {
      Fault("key " + std::to_string(key) + ": " + error.what());
      return false;
    }
    const std::string& reply = received.bytes;
    const size_t head_end = reply.find("\r\n\r\n");
    if (reply.compare(0, kOk.size(), kOk) != 0 || head_end == std::string::npos) {
      const char* ending = !received.closed ? "deadline passed" : received.reset ? "reset" : "closed";
      Fault("key " + std::to_string(key) + ": no 200 reply (" + ending + "): " + reply.substr(0, 80));
      return false;
    }
    const std::string body = reply.substr(head_end + 4);
    if (body == "wait") return false;
    if (body != LoadReplyBody(key, cycle)) {
      Fault("key " + std::to_string(key) + " cycle " + std::to_string(cycle) + " got: " + body.substr(0, 80));
      return false;
    }
    ++report_.served[k];  // only this key's owner touches its entries
    if (plan_.cycles) ++report_.cycles[k];
    replies_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  void Fault(std::string what) {
    std::scoped_lock lock(mutex_);
    if (++report_.faults <= 10) report_.first_faults.push_back(std::move(what));
  }

  const LoadPlan& plan_;
  LoadReport& report_;
  std::mutex mutex_;  // guards polls and faults in the report
  std::atomic<long> replies_{0};
};

}  // namespace load_detail

/// Runs `plan` to its end and reports what every client saw.
inline LoadReport RunPollLoad(const LoadPlan& plan) {
  LoadReport report;
  load_detail::Run run(plan, report);
  std::vector<std::thread> clients;
  for (int c = 0; c < plan.clients; ++c) clients.emplace_back([&run, c] { run.Client(c); });
  for (auto& client : clients) client.join();
  report.replies = run.Replies();
  return report;
}

/// The number of polls the load tests make: LUMETRA_LOAD_POLLS when set (the
/// sanitizer builds make fewer), otherwise `fallback`.
inline long LoadPolls(long fallback) {
  const char* value = std::getenv("LUMETRA_LOAD_POLLS");
  return value && *value ? std::atol(value) : fallback;
}

}  // namespace lumetra::testing
