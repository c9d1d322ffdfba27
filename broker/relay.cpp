#include "broker/relay.hpp"

#include <utility>

#include "broker/log_message.hpp"

namespace lumetra {

Relay::Relay(RelayConfig config, UiThread& ui, StatusView& view, FailureHandling& failure)
    : config_(std::move(config)),
      failure_(failure),
      publisher_(ui, view, state_),
      handler_(state_, config_.upstream_base, [this] { download_workers_->StartWorker(); },
               [this] { publisher_.RequestServerStatus(); }),
      IdHTTPServer1([this](const net::RequestInfo& request,
                           net::ResponseInfo& response) { handler_.IdHTTPServer1CommandGet(request, response); },
                    config_.io_threads) {}

Relay::~Relay() { IdHTTPServer1.Stop(); }

void Relay::Start() {
  if (!download_workers_) {
    state_.Lock().ClearBuffer();
    download_workers_ = std::make_unique<DownloadWorkers>(
        state_, [this](const std::string& message) { DownloadFailed(message); }, config_.client_timeouts);
  }
  // Only now may requests arrive: the broker state and DownloadLock exist.
  IdHTTPServer1.Start(config_.address, config_.port);
}

void Relay::StopServer() { IdHTTPServer1.Stop(); }

void Relay::DownloadFailed(const std::string& message) {
  failure_.WriteErrorLog(LogMessage(message));
  // The port must be free before the fresh copy tries to bind it.
  IdHTTPServer1.Stop();
  failure_.Restart();
}

}  // namespace lumetra
