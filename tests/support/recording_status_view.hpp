#pragma once
// A StatusView that remembers what it was last told to show.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "broker/ui_bridge.hpp"

namespace lumetra::testing {

class RecordingStatusView : public StatusView {
 public:
  void ShowServerStatus() override { ++server_status_shown; }
  void ShowActiveDownloads(int n) override { active_downloads = n; }
  void ShowBufferCount(int n) override { buffer_count = n; }
  void ShowPendingQueue(const std::vector<std::string>& urls) override {
    std::scoped_lock lock(mutex_);
    queue_urls = urls;
  }
  std::vector<std::string> QueueUrls() {
    std::scoped_lock lock(mutex_);
    return queue_urls;
  }

  std::atomic<int> server_status_shown{0};
  std::atomic<int> active_downloads{-1};
  std::atomic<int> buffer_count{-1};

 private:
  std::mutex mutex_;
  std::vector<std::string> queue_urls;
};

}  // namespace lumetra::testing
