/*
 * Polls a range of keys through several coroutines and counts the outcomes. The lanes draw keys
 * from one shared counter, and io.run() returns once they have used them up.
 */
#include "key_polls.hpp"

#include <chrono>

#include <asio.hpp>

#include "poll.hpp"

namespace lumetra::bench {

namespace {

// Shared by the lanes; they all run on one thread.
struct Progress {
  const KeyPolls& job;
  int next_key = 0;
  KeyPollResult result;
};

asio::awaitable<void> Lane(Progress& progress) {
  const KeyPolls& job = progress.job;
  KeyPollResult& result = progress.result;
  while (progress.next_key < job.keys) {
    // There is no suspension between the check and this increment, so two lanes cannot take the
    // same key.
    const int key = job.first_key + progress.next_key++;
    const std::string target = job.path + "?k" + std::to_string(key) + "#" + std::to_string(key);
    while (true) {
      std::string body;
      try {
        // Counted before the await, so failed attempts are included: polls equals waits plus
        // served plus socket_errors.
        ++result.polls;
        body = co_await PollOnce(target, job.port);
      } catch (const asio::system_error&) {
        ++result.socket_errors;
        continue;  // the same key again
      }
      if (body == "wait") {
        ++result.waits;
        // The key is polled again at once, with no pause.
        if (job.until_served) continue;
      } else {
        ++result.served;
        if (!job.expected_body.empty() && body != job.expected_body) ++result.wrong_bodies;
      }
      break;
    }
  }
}

}  // namespace

KeyPollResult RunKeyPolls(const KeyPolls& job) {
  asio::io_context io(1);
  Progress progress{job, 0, {}};
  const auto start = std::chrono::steady_clock::now();
  for (int lane = 0; lane < job.lanes; ++lane) {
    asio::co_spawn(io, Lane(progress), asio::detached);
  }
  io.run();
  progress.result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return progress.result;
}

}  // namespace lumetra::bench
