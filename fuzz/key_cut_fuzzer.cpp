// Fuzzes the key rules: the key cut from a query string, the reply text cut
// from a stored entry, the URL a worker fetches for a queued item, and which
// polls find a stored entry.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "broker/broker_state.hpp"
#include "broker/request_handler.hpp"
#include "broker/request_key.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/upstream_check.hpp"
#include "net/charset.hpp"
#include "net/upstream_request.hpp"

namespace lumetra::fuzz {
namespace {

void CheckKey(const std::string& query) {
  const std::string_view key = ExtractRequestKey(query);
  const size_t hash = query.find('#');
  if (hash == std::string::npos) {
    Check(key.empty(), "a query without # gave a key");
  } else {
    Check(key == std::string_view(query).substr(0, hash + 1), "the key is not the text up to the first #");
  }
  Check(EntryKey(query) == key, "an entry's key is cut by another rule");
}

// The reply text is what follows the key and one character (a byte).
void CheckReplyBody(const std::string& key, const std::string& marker, const std::string& text) {
  const std::string entry = key + marker + text;
  const std::string_view body = ExtractReplyBody(entry);
  Check(body.size() <= entry.size(), "the reply text is longer than its entry");
  Check(std::string_view(entry).substr(entry.size() - body.size()) == body, "the reply text is not the entry's end");
  if (!key.empty() && !marker.empty()) Check(body == text, "the reply text lost or kept a byte it should not");
}

// The item the handler queues for a first poll of `document` and `query`.
QueueItem Queued(const std::string& document, const std::string& query) {
  BrokerState state;
  RequestHandler handler(state, std::string(kUpstreamBase), [] {}, nullptr);
  net::ResponseInfo response;
  handler.IdHTTPServer1CommandGet({"GET", document, query}, response);
  return state.Lock().LastInQueue();
}

void CheckFetchUrl(const std::string& document, const std::string& query) {
  if (query.empty()) return;  // nothing is queued for it
  const QueueItem item = Queued(document, query);
  Check(item.key == ExtractRequestKey(query), "the queued key is not the query's key");
  // The path goes out with its delimiters escaped, the rest after the key
  // with each byte above 0x7F escaped.
  const std::string expected = std::string(kUpstreamBase) + net::EscapePathDelimiters(document) + "?" +
                               net::EscapeBytesAboveAscii(query.substr(item.key.size()));
  Check(item.FetchUrl() == expected, "the fetched URL is not the queued one without its key");
  CheckUpstreamRequest(item.FetchUrl());
}

// An entry is found by a poll with its own key and by no other.
void CheckFinding(const std::string& entry, const std::string& other_query) {
  BrokerState state;
  auto broker = state.Lock();
  broker.AddToBuffer(entry);
  const std::string_view own = EntryKey(entry);
  const std::string_view other = ExtractRequestKey(other_query);
  Check(broker.FindInBuffer(own) == (own.empty() ? -1 : 1), "an entry is not found by its own key");
  Check((broker.FindInBuffer(other) == 1) == (!other.empty() && other == own), "an entry is found by another key");
}

}  // namespace
}  // namespace lumetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumetra::fuzz;
  FuzzedDataProvider input(data, size);
  // The server always hands over a Document that begins with "/".
  const std::string document = "/" + input.ConsumeRandomLengthString(256);
  const std::string query = input.ConsumeRandomLengthString(512);
  const std::string marker = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 1));
  const std::string other = input.ConsumeRandomLengthString(64);
  const std::string text = input.ConsumeRemainingBytesAsString();

  CheckKey(query);
  CheckKey(other);
  const std::string key(lumetra::ExtractRequestKey(query));
  // The marker character: one byte, as the reply is kept in ISO-8859-1.
  CheckReplyBody(key, marker, text);
  CheckFetchUrl(document, query);
  CheckFinding(query + text, other);
  return 0;
}
