// Fuzzes the local server's request reader: the request line and header
// lines, the body framing, the split of the target into Document and
// QueryParams, and the upstream request the handler's queued URL becomes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "broker/broker_state.hpp"
#include "broker/request_handler.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/upstream_check.hpp"
#include "net/request_parser.hpp"
#include "net/request_target.hpp"

namespace lumetra::fuzz {
namespace {

using net::RequestParser;

struct Outcome {
  RequestParser::Status status = RequestParser::Status::kNeedMore;
  size_t used = 0;
  std::string method;
  std::string target;
  net::BrowserSigns browser_signs;
  bool operator==(const Outcome&) const = default;
};

// Feeds `input` in pieces of `step` bytes, as the network may cut it.
Outcome Parse(std::string_view input, size_t step) {
  RequestParser parser;
  Outcome outcome;
  for (size_t at = 0; at < input.size() && outcome.status == RequestParser::Status::kNeedMore; at += step) {
    const std::string_view piece = input.substr(at, step);
    const RequestParser::Result result = parser.Consume(piece);
    Check(result.used <= piece.size(), "the parser used more bytes than it was given");
    outcome.status = result.status;
    outcome.used += result.used;
    if (result.status == RequestParser::Status::kNeedMore) {
      Check(result.used == piece.size(), "the parser left bytes while it needs more");
    }
  }
  outcome.method = parser.method();
  outcome.target = parser.target();
  outcome.browser_signs = parser.browser_signs();
  return outcome;
}

void CheckTarget(std::string_view raw_target) {
  const net::RequestTarget target = net::SplitRequestTarget(raw_target);
  Check(!target.document.empty() && target.document.front() == '/', "Document does not begin with /");
  // The query is the bytes after the first "?", exactly: bytes above 0x7F
  // are never read as anything else.
  const size_t question = raw_target.find('?');
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : raw_target.substr(question + 1);
  Check(target.query_params == query, "QueryParams is not the bytes after the first ?");

  // What the handler queues for it, and what the worker would send.
  BrokerState state;
  RequestHandler handler(state, std::string(kUpstreamBase), [] {}, nullptr);
  net::ResponseInfo response;
  handler.IdHTTPServer1CommandGet({"GET", target.document, target.query_params}, response);
  auto broker = state.Lock();
  Check(broker.QueueLength() == (target.query_params.empty() ? 0u : 1u), "one poll queued a wrong count");
  if (broker.QueueLength() == 0) return;
  const QueueItem& item = broker.LastInQueue();
  Check(item.url.rfind(std::string(kUpstreamBase) + net::EscapePathDelimiters(target.document) + "?", 0) == 0,
        "the queued URL does not begin with the upstream and Document, its delimiters escaped");
  Check(item.url.substr(item.key_pos, item.key.size()) == item.key, "the key is not where the item says");
  for (const char c : item.url.substr(item.key_pos + item.key.size())) {
    Check(static_cast<unsigned char>(c) <= 0x7F, "the query after the key holds a byte above 0x7F");
  }
  CheckUpstreamRequest(item.FetchUrl());
}

}  // namespace
}  // namespace lumetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumetra::fuzz;
  const std::string_view input = AsBytes(data, size);
  const Outcome whole = ReadAlikeHoweverCut(input, 7, Parse);
  Check(whole.used <= size, "the parser used more bytes than there were");
  if (whole.status == lumetra::net::RequestParser::Status::kComplete) {
    Check(!whole.method.empty() && !whole.target.empty(), "a complete request without method or target");
    for (const char c : whole.target) {
      Check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F, "the target holds a blank or control byte");
    }
    CheckTarget(whole.target);
  }
  // Any bytes at all as a target: the split never fails and the queued URL
  // still leads to the upstream alone.
  CheckTarget(input);
  return 0;
}
