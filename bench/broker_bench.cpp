// The broker's own work per poll, without sockets: the two searches at their
// largest (a full reply buffer, a queue one line past its limit) and the
// handler's whole decision for each of its three outcomes; and the server's
// reading of a poll's head before it.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "broker/broker_state.hpp"
#include "broker/request_handler.hpp"
#include "broker/request_key.hpp"
#include "net/request_info.hpp"
#include "net/request_parser.hpp"
#include "net/request_target.hpp"

namespace {

using lumetra::BrokerState;
using lumetra::QueueItem;

constexpr const char* kUpstream = "http://127.0.0.1";
// A reply body of typical size for an indicator's answer.
const std::string kBody(512, 'r');

std::string Key(int n) { return "key" + std::to_string(n) + "#"; }

QueueItem Item(int n) {
  QueueItem item;
  item.key = Key(n);
  item.url = std::string(kUpstream) + "/indicator/quotes?";
  item.key_pos = item.url.size();
  item.url += item.key + "symbol=EURUSD&period=60&n=" + std::to_string(n);
  return item;
}

void FillBuffer(BrokerState& state, int entries) {
  auto broker = state.Lock();
  for (int n = 0; n < entries; ++n) broker.AddToBuffer(Key(n) + kBody);
}

void FillQueue(BrokerState& state, int lines) {
  auto broker = state.Lock();
  for (int n = 0; n < lines; ++n) broker.AddToQueue(Item(n));
}

// The search every poll makes first. Arg 0: the key sits in slot 1, the last
// one looked at; arg 1: no entry has it, the usual case for a "wait".
void BM_FindInBufferFull(benchmark::State& bench) {
  BrokerState state;
  FillBuffer(state, BrokerState::kReplyBufferLimit);
  const std::string key = bench.range(0) == 0 ? Key(0) : Key(-1);
  auto broker = state.Lock();
  for (auto _ : bench) benchmark::DoNotOptimize(broker.FindInBuffer(key));
  bench.SetLabel(bench.range(0) == 0 ? "found in slot 1" : "absent");
}
BENCHMARK(BM_FindInBufferFull)->Arg(0)->Arg(1);

// 101 lines: the most the queue holds before the next poll empties it.
// Arg 0: the newest line has the key; arg 1: none has it.
void BM_FindInQueue101(benchmark::State& bench) {
  BrokerState state;
  FillQueue(state, BrokerState::kPendingQueueLimit + 1);
  const std::string key = bench.range(0) == 0 ? Key(BrokerState::kPendingQueueLimit) : Key(-1);
  auto broker = state.Lock();
  for (auto _ : bench) benchmark::DoNotOptimize(broker.FindInQueue(key));
  bench.SetLabel(bench.range(0) == 0 ? "found in the newest line" : "absent");
}
BENCHMARK(BM_FindInQueue101)->Arg(0)->Arg(1);

struct HandlerSetup {
  BrokerState state;
  int workers_started = 0;
  lumetra::RequestHandler handler{state, kUpstream, [this] { ++workers_started; }, [] {}};

  HandlerSetup() {
    FillBuffer(state, BrokerState::kReplyBufferLimit - 1);
    FillQueue(state, BrokerState::kPendingQueueLimit);
  }
};

lumetra::net::RequestInfo Poll(const std::string& key) {
  // What the server hands over, split from the raw target as it does.
  auto target = lumetra::net::SplitRequestTarget("/indicator/quotes?" + key + "symbol=EURUSD&period=60");
  return {"GET", std::move(target.document), std::move(target.query_params)};
}

// A poll for a key already queued, with 89 replies buffered and 100 lines
// queued: both searches run to the end, the answer is "wait", nothing changes.
void BM_HandlerWaitQueued(benchmark::State& bench) {
  HandlerSetup setup;
  const auto request = Poll(Key(BrokerState::kPendingQueueLimit - 1));
  for (auto _ : bench) {
    lumetra::net::ResponseInfo response;
    setup.handler.IdHTTPServer1CommandGet(request, response);
    benchmark::DoNotOptimize(response.Body().data());
  }
  if (setup.workers_started != 0) bench.SkipWithError("a queued key started a worker");
}
BENCHMARK(BM_HandlerWaitQueued);

// A poll for a new key: "wait", one line queued, one worker started. The
// queue refills to its limit and the handler empties it every 101st poll,
// as it does under a flood of new keys. The keys come round again after
// 4,096 polls, long after the queue has forgotten them.
void BM_HandlerQueueNewKey(benchmark::State& bench) {
  HandlerSetup setup;
  std::vector<lumetra::net::RequestInfo> requests;
  for (int n = 0; n < 4096; ++n) requests.push_back(Poll(Key(10'000 + n)));
  size_t next = 0;
  for (auto _ : bench) {
    lumetra::net::ResponseInfo response;
    setup.handler.IdHTTPServer1CommandGet(requests[next], response);
    next = (next + 1) % requests.size();
    benchmark::DoNotOptimize(response.Body().data());
  }
  if (setup.workers_started != static_cast<int>(bench.iterations())) {
    bench.SkipWithError("not one worker per new key");
  }
}
BENCHMARK(BM_HandlerQueueNewKey);

// A poll that collects its reply from a buffer of 90, then the worker's step
// that stores it again (so every round finds the same full buffer).
void BM_HandlerServeAndRestore(benchmark::State& bench) {
  HandlerSetup setup;
  const std::string key = Key(5000);
  const auto request = Poll(key);
  const std::string entry = key + kBody;
  setup.state.Lock().AddToBuffer(entry);
  for (auto _ : bench) {
    lumetra::net::ResponseInfo response;
    setup.handler.IdHTTPServer1CommandGet(request, response);
    benchmark::DoNotOptimize(response.Body().data());
    setup.state.Lock().AddToBuffer(entry);
  }
  if (setup.state.Lock().BufferCount() != BrokerState::kReplyBufferLimit) {
    bench.SkipWithError("the buffer did not stay full");
  }
}
BENCHMARK(BM_HandlerServeAndRestore);

// Reading a poll's head, six header fields with Host among them, and the
// decision whether a web browser sent it: what the server does before it
// calls the handler. Run under valgrind --tool=callgrind, the instructions per
// iteration are the same on a busy machine as on a quiet one.
void BM_ReadPollHead(benchmark::State& bench) {
  const std::string head =
      "GET /indicator/quotes?key12#symbol=EURUSD&period=60 HTTP/1.1\r\nHost: 127.0.0.1:800\r\n"
      "User-Agent: indicator/1.0\r\nAccept: */*\r\nAccept-Language: en\r\n"
      "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n\r\n";
  for (auto _ : bench) {
    lumetra::net::RequestParser parser;
    benchmark::DoNotOptimize(parser.Consume(head));
    benchmark::DoNotOptimize(parser.browser_signs().Refusal(800).data());
  }
  lumetra::net::RequestParser parser;
  if (parser.Consume(head).status != lumetra::net::RequestParser::Status::kComplete ||
      !parser.browser_signs().Refusal(800).empty()) {
    bench.SkipWithError("the poll's head was not read as a poll");
  }
}
BENCHMARK(BM_ReadPollHead);

}  // namespace
