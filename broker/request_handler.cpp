#include "broker/request_handler.hpp"

#include <optional>
#include <vector>

#include "broker/request_key.hpp"
#include "net/upstream_request.hpp"

namespace lumetra {

namespace {
constexpr const char* kContentType = "text/plain";
}

RequestHandler::RequestHandler(BrokerState& state, std::string upstream_base,
                               WorkerStarter start_worker, StatusRequest show_server_status)
    : state_(state),
      upstream_base_(std::move(upstream_base)),
      start_worker_(std::move(start_worker)),
      show_server_status_(std::move(show_server_status)) {}

void RequestHandler::IdHTTPServer1CommandGet(const net::RequestInfo& request,
                                             net::ResponseInfo& response) {
  if (show_server_status_) show_server_status_();
  const std::string& query = request.query_params;
  if (query.empty()) return;  // nothing set: the empty 200 reply

  std::optional<QueueItem> queued;
  std::vector<std::string> older_entries;  // freed after BrokerLock: they may be big
  {
    auto broker = state_.Lock();  // one hold for the whole decision
    const std::string_view key = ExtractRequestKey(query);
    if (broker.QueueLength() > BrokerState::kPendingQueueLimit) broker.ClearQueue();

    if (int slot = broker.FindInBuffer(key); slot >= 1) {
      response.content_type = kContentType;
      // Every entry for the key goes; the newest is found first, so the body
      // ends up carrying the oldest one. Each is moved, never copied: the
      // server sends its bytes as they are.
      for (; slot >= 1; slot = broker.FindInBuffer(key)) {
        if (response.delivered) older_entries.push_back(std::move(*response.delivered));
        response.delivered = broker.TakeFromBuffer(slot);
      }
      response.delivered_from = ReplyBodyOffset(*response.delivered);
    } else {
      response.content_type = kContentType;
      response.content_text = "wait";
      if (broker.FindInQueue(key) == -1) {
        QueueItem item;
        // The path came decoded: what would change its meaning when the
        // upstream decodes it again goes out escaped.
        item.url = upstream_base_ + net::EscapePathDelimiters(request.document) + "?";
        item.key_pos = item.url.size();
        // The key stays as it came (the window shows it, and it is cut out
        // before the fetch); the rest goes to the upstream, so its bytes
        // above 0x7F are escaped here, each as itself.
        item.url += key;
        item.url += net::EscapeBytesAboveAscii(std::string_view(query).substr(key.size()));
        item.key = std::string(key);
        broker.AddToQueue(item);
        // A worker only while those waiting are fewer than the queued lines:
        // each takes a line at its turn, not one of its own, so a flood of new keys
        // costs no more threads than the queue has lines (at most 101).
        // Reserved in this same hold, so no line is ever without one.
        if (broker.ReserveWorker()) queued = std::move(item);
      }
    }
  }

  if (!queued) return;
  try {
    start_worker_();
  } catch (...) {
    // No worker will ever take this item: take it back out, so the key is
    // not stuck as pending, and let the server answer 500.
    auto broker = state_.Lock();
    broker.ReleaseWorker();
    broker.RemoveFromQueue(*queued);
    throw;
  }
}

}  // namespace lumetra
