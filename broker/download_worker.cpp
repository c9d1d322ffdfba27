#include "broker/download_worker.hpp"

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

namespace lumetra {

// What all workers share. Everything below DownloadLock is touched only by
// the worker that holds it, and by the UI-thread steps that worker waits for.
class DownloadWorkers::Shared {
 public:
  Shared(BrokerState& state, UiThread& ui, DownloadFailurePath on_failure,
         net::ClientTimeouts timeouts)
      : state(state), ui(ui), on_failure(std::move(on_failure)), IdHTTP1(timeouts) {}

  BrokerState& state;
  UiThread& ui;
  const DownloadFailurePath on_failure;
  std::atomic<int> live_workers{0};

  std::mutex DownloadLock;  // one download at a time; not first come, first served
  net::HttpClient IdHTTP1;  // guarded by DownloadLock
  std::string CurrentURL;   // guarded by DownloadLock
  std::string LastReply;    // guarded by DownloadLock; the last successful entry, until stored
};

namespace {

// One queued request's worker. Takes the newest queued item when its turn
// comes, not an item of its own, so the queue is served newest first.
class ThreadHTTP {
 public:
  explicit ThreadHTTP(std::shared_ptr<DownloadWorkers::Shared> shared) : shared_(std::move(shared)) {}
  void Execute();

 private:
  void TakeRequest();
  void StoreReply(bool fetched);
  void GiveBack() noexcept;

  std::shared_ptr<DownloadWorkers::Shared> shared_;
  std::optional<QueueItem> taken_;  // the item this worker took, while it holds it
};

void ThreadHTTP::Execute() {
  DownloadWorkers::Shared& shared = *shared_;
  std::scoped_lock download_lock(shared.DownloadLock);
  shared.CurrentURL.clear();
  try {
    shared.ui.RunAndWait([this] { TakeRequest(); });
    // The handler may have emptied the queue while this worker waited for the
    // lock: then there is nothing to fetch and nothing to count.
    if (!taken_) return;
    shared.CurrentURL = taken_->FetchUrl();
    try {
      const std::string body = shared.IdHTTP1.Get(shared.CurrentURL);
      shared.LastReply = taken_->key + body;
      shared.ui.RunAndWait([this] { StoreReply(true); });
    } catch (const net::EIdConnClosedGracefully&) {
      // An early close is finished like a download, but without a reply: the
      // item leaves the queue and the indicator's next poll queues it again.
      shared.ui.RunAndWait([this] { StoreReply(false); });
    } catch (const net::EIdException& failure) {
      // Still holding DownloadLock, so no other download starts meanwhile.
      shared.on_failure(failure.Message());
      GiveBack();
    }
  } catch (...) {
    // Anything outside the client's errors: give back what this worker took,
    // write nothing, and let the next worker have the lock.
    GiveBack();
  }
}

void ThreadHTTP::TakeRequest() {
  auto broker = shared_->state.Lock();
  if (broker.QueueLength() == 0) return;
  taken_ = broker.LastInQueue();
  broker.AdjustActiveDownloads(+1);
}

void ThreadHTTP::StoreReply(bool fetched) {
  {
    auto broker = shared_->state.Lock();
    // Stored also when the queue was emptied meanwhile: the reply is still the
    // answer for its key. An entry without a key could never be collected.
    // A copy, made here on the UI thread: the bytes the I/O thread reads are
    // then written after this hand-off, under BrokerLock, which the thread
    // sanitizer sees (it cannot see the hand-off's own ordering inside Qt).
    if (fetched && !taken_->key.empty()) broker.AddToBuffer(shared_->LastReply);
    broker.RemoveFromQueue(*taken_);
    broker.AdjustActiveDownloads(-1);
    taken_.reset();
  }
  // Once stored, a reply (up to the client's 256 MiB) must not stay pinned
  // here until the next download: freed now, after BrokerLock.
  std::string().swap(shared_->LastReply);
}

void ThreadHTTP::GiveBack() noexcept {
  if (!taken_) return;
  try {
    shared_->ui.RunAndWait([this] { StoreReply(false); });
  } catch (...) {
    // Nothing more can be done; the lock is released by the caller's scope.
  }
}

}  // namespace

DownloadWorkers::DownloadWorkers(BrokerState& state, UiThread& ui, DownloadFailurePath on_failure,
                                 net::ClientTimeouts timeouts)
    : shared_(std::make_shared<Shared>(state, ui, std::move(on_failure), timeouts)) {}

DownloadWorkers::~DownloadWorkers() = default;

void DownloadWorkers::StartWorker() {
  ++shared_->live_workers;
  try {
    std::thread([shared = shared_] {
      ThreadHTTP(shared).Execute();
      --shared->live_workers;
    }).detach();
  } catch (...) {
    --shared_->live_workers;
    throw;
  }
}

int DownloadWorkers::LiveWorkers() const { return shared_->live_workers; }

}  // namespace lumetra
