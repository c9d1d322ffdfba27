#pragma once
// A StatusView that remembers what it was last told to show, and how much of
// the queue it was sent.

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
  void ChangePendingQueue(const QueueLinesChange& change) override {
    std::scoped_lock lock(mutex_);
    change.ApplyTo(queue_urls);
    for (const std::string& url : change.added) {
      queue_bytes_sent += url.size();
      lines_sent_.push_back(url);
    }
  }
  /// Every queue line the view was ever given, in order.
  std::vector<std::string> LinesSent() {
    std::scoped_lock lock(mutex_);
    return lines_sent_;
  }
  std::vector<std::string> QueueUrls() {
    std::scoped_lock lock(mutex_);
    return queue_urls;
  }

  std::atomic<int> server_status_shown{0};
  std::atomic<int> active_downloads{-1};
  std::atomic<int> buffer_count{-1};
  /// The bytes of every queue line the view was ever given.
  std::atomic<size_t> queue_bytes_sent{0};

 private:
  std::mutex mutex_;
  std::vector<std::string> queue_urls;
  std::vector<std::string> lines_sent_;
};

}  // namespace lumetra::testing
