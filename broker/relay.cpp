#include "broker/relay.hpp"

#include <utility>

#include "broker/log_message.hpp"

namespace lumetra {

Relay::Relay(RelayConfig config, UiThread& ui, StatusView& view)
    : config_(std::move(config)),
      ui_(ui),
      publisher_(ui_, view, state_),
      handler_(state_, config_.upstream_base, [this] { download_workers_->StartWorker(); },
               [this] {
                 if (config_.on_status_request) config_.on_status_request();
                 publisher_.RequestServerStatus();
               }),
      IdHTTPServer1(
          [this](const net::RequestInfo& request, net::ResponseInfo& response) {
            if (config_.on_handler_call) config_.on_handler_call();
            handler_.IdHTTPServer1CommandGet(request, response);
          },
          config_.io_threads) {}

Relay::~Relay() { IdHTTPServer1.Stop(); }

void Relay::Start() {
  state_.Lock().ClearBuffer();
  download_workers_ = std::make_unique<DownloadWorkers>(
      state_, ui_, [this](const std::string& message) { DownloadFailed(message); }, config_.client_timeouts);
  // Only now may requests arrive: the broker state and DownloadLock exist.
  IdHTTPServer1.Start(config_.address, config_.port);
}

void Relay::StopServer() { IdHTTPServer1.Stop(); }

void Relay::DownloadFailed(const std::string& message) {
  if (config_.download_failure) return config_.download_failure(message);
  if (config_.write_error_log) config_.write_error_log(LogMessage(message));
  // The port must be free before the fresh copy tries to bind it.
  IdHTTPServer1.Stop();
  if (config_.restart) config_.restart();
}

}  // namespace lumetra
