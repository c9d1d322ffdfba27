// Load clients for bench/run.sh:
//   bench_client hold PORT COUNT [HEAD_BYTES]
//       holds COUNT idle connections until standard input ends, each having
//       sent HEAD_BYTES of a request head that never ends (none by default);
//   bench_client cycle PORT PATH FIRST KEYS LANES [EXPECTED_BODY]
//       polls keys FIRST.. FIRST+KEYS-1 until each is served;
//   bench_client queue PORT PATH FIRST KEYS
//       polls each of those keys once, one after the other;
//   bench_client burst PORT PATH FIRST POLLS
//       polls keys FIRST.. FIRST+POLLS-1 once each, all at one instant.
// The key polls and the burst print one line of name=value pairs.

#include <cstdio>
#include <string>
#include <vector>

#include "burst.hpp"
#include "hold.hpp"
#include "key_polls.hpp"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bench_client hold PORT COUNT [HEAD_BYTES]\n"
               "       bench_client cycle PORT PATH FIRST KEYS LANES [EXPECTED_BODY]\n"
               "       bench_client queue PORT PATH FIRST KEYS\n"
               "       bench_client burst PORT PATH FIRST POLLS\n");
  return 2;
}

int RunPolls(const std::vector<std::string>& args, bool until_served) {
  lumetra::bench::KeyPolls job;
  job.port = static_cast<uint16_t>(std::stoi(args[1]));
  job.path = args[2];
  job.first_key = std::stoi(args[3]);
  job.keys = std::stoi(args[4]);
  job.until_served = until_served;
  if (until_served) {
    job.lanes = std::stoi(args[5]);
    if (args.size() > 6) job.expected_body = args[6];
  }
  const auto result = lumetra::bench::RunKeyPolls(job);
  std::printf("keys=%d lanes=%d seconds=%.4f keys_per_s=%.1f polls=%ld waits=%ld served=%ld "
              "wrong_bodies=%ld socket_errors=%ld\n",
              job.keys, job.lanes, result.seconds, job.keys / result.seconds, result.polls,
              result.waits, result.served, result.wrong_bodies, result.socket_errors);
  return result.wrong_bodies == 0 ? 0 : 1;
}

// The latencies go out in full, in the order the replies came.
int RunBurst(const std::vector<std::string>& args) {
  lumetra::bench::Burst burst;
  burst.port = static_cast<uint16_t>(std::stoi(args[1]));
  burst.path = args[2];
  burst.first_key = std::stoi(args[3]);
  burst.polls = std::stoi(args[4]);
  const auto result = lumetra::bench::RunBurst(burst);
  std::printf("polls=%d answered=%zu unanswered=%d not_wait=%d ms=", burst.polls, result.answered_ms.size(),
              result.unanswered, result.not_wait);
  for (size_t i = 0; i < result.answered_ms.size(); ++i) std::printf(i ? ",%.2f" : "%.2f", result.answered_ms[i]);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if ((args.size() == 3 || args.size() == 4) && args[0] == "hold") {
      const size_t head_bytes = args.size() == 4 ? std::stoul(args[3]) : 0;
      return lumetra::bench::HoldIdleConnections(static_cast<uint16_t>(std::stoi(args[1])), std::stoi(args[2]),
                                                 head_bytes);
    }
    if (args.size() >= 6 && args.size() <= 7 && args[0] == "cycle") return RunPolls(args, true);
    if (args.size() == 5 && args[0] == "queue") return RunPolls(args, false);
    if (args.size() == 5 && args[0] == "burst") return RunBurst(args);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_client: %s\n", failure.what());
    return 1;
  }
  return Usage();
}
