#include "broker/download_worker.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "broker/worker_thread.hpp"
#include "net/charset.hpp"

namespace lumetra {

// What all workers share. Everything below DownloadLock is touched only by
// the worker that holds it.
class DownloadWorkers::Shared {
 public:
  Shared(BrokerState& state, DownloadFailurePath on_failure, net::ClientTimeouts timeouts)
      : state(state), on_failure(std::move(on_failure)), IdHTTP1(timeouts) {}

  BrokerState& state;
  const DownloadFailurePath on_failure;
  std::atomic<int> live_workers{0};

  std::mutex DownloadLock;  // one download at a time; not first come, first served
  net::HttpClient IdHTTP1;  // guarded by DownloadLock
  std::string CurrentURL;   // guarded by DownloadLock
  std::string LastReply;    // guarded by DownloadLock: the last successful entry, until stored
};

namespace {

void ReportUnexpected(std::exception_ptr fault, const char* outcome) noexcept {
  const char* what = "not a standard exception";
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& known) {
    what = known.what();
  } catch (...) {
  }
  std::fprintf(stderr, "quorvex-lumetra: a download worker met an unexpected fault (%s); %s\n", what, outcome);
}

// One queued request's worker. Takes a queued item when its turn comes, not
// an item of its own: the newest, unless an old one has waited too long.
class ThreadHTTP {
 public:
  explicit ThreadHTTP(std::shared_ptr<DownloadWorkers::Shared> shared) : shared_(std::move(shared)) {}
  void Execute();

 private:
  void TakeRequest();
  void StoreReply(bool fetched);
  void GiveBack() noexcept;

  void EndTurn() noexcept;
  void LeaveWaiting(BrokerState::Hold& broker);

  std::shared_ptr<DownloadWorkers::Shared> shared_;
  std::optional<TakenLine> taken_;  // the line this worker took, while it holds it
  bool turn_taken_ = false;         // guarded by BrokerLock: no longer counted as waiting
};

void ThreadHTTP::Execute() {
  DownloadWorkers::Shared& shared = *shared_;
  std::scoped_lock download_lock(shared.DownloadLock);
  // However this run ends, the worker stops counting as waiting, and no
  // queued line is left without a worker to take it.
  struct TurnEnd {
    ThreadHTTP& worker;
    ~TurnEnd() { worker.EndTurn(); }
  } turn_end{*this};
  shared.CurrentURL.clear();
  try {
    TakeRequest();
    // The handler may have emptied the queue while this worker waited for the
    // lock: then there is nothing to fetch and nothing to count.
    if (!taken_) return;
    shared.CurrentURL = taken_->item.FetchUrl();
    try {
      // Kept as the bytes it is handed out as, made here, off the UI and I/O
      // threads: a byte of a single-byte charset takes one byte, not the
      // two or three of its UTF-8 form.
      shared.LastReply = taken_->item.key;
      shared.LastReply += net::EncodeLatin1(shared.IdHTTP1.Get(shared.CurrentURL));
      StoreReply(true);
    } catch (const net::EIdConnClosedGracefully&) {
      // An early close is finished like a download, but without a reply: the
      // item leaves the queue and the indicator's next poll queues it again.
      StoreReply(false);
    } catch (const net::EIdException& failure) {
      // Still holding DownloadLock, so no other download starts meanwhile.
      shared.on_failure(failure.Message());
      GiveBack();
    }
  } catch (...) {
    // Anything outside the client's errors (a failure path that returned by
    // throwing, memory running out): not the upstream's doing, so no log
    // entry and no restart; said on standard error for whoever looks, and
    // the line given back, so that its key is queued again by its next poll
    // instead of answering "wait" for ever.
    ReportUnexpected(std::current_exception(), taken_ ? "its line is given back" : "it took no line");
    GiveBack();
  }
}

// The broker steps (TakeRequest, StoreReply) run here on the worker, each
// under one short hold of BrokerLock, never on the UI thread: a window system
// that stalls (a hung display, a paint that waits for the X server) must not
// hold up the downloads. The window hears of each change through the
// broker's listener, which only posts.
void ThreadHTTP::TakeRequest() {
  auto broker = shared_->state.Lock();
  LeaveWaiting(broker);
  if (broker.QueueLength() == 0) return;
  taken_ = broker.TakeNextLine();
  broker.AdjustActiveDownloads(+1);
}

void ThreadHTTP::StoreReply(bool fetched) {
  if (!taken_) return;
  // A fetched reply is taken out whether or not it is stored, so that none
  // outlives its download; moved, never copied: a reply may be 256 MiB.
  std::string entry = fetched ? std::move(shared_->LastReply) : std::string();
  auto broker = shared_->state.Lock();
  // Stored also when the queue was emptied meanwhile: the reply is still the
  // answer for its key. An entry without a key could never be collected.
  if (fetched && !taken_->item.key.empty()) broker.AddToBuffer(std::move(entry));
  broker.RemoveTakenLine(*taken_);
  broker.AdjustActiveDownloads(-1);
  taken_.reset();
}

// Runs last, still under DownloadLock, so no line is being downloaded: each
// queued line needs a waiting worker of its own. A fault that kept this
// worker from its turn (or a thread that could not start after its line was
// taken) can leave one short; the lines no worker will take go, and their
// keys' next polls queue them again, as after the queue was emptied.
void ThreadHTTP::EndTurn() noexcept {
  auto broker = shared_->state.Lock();
  LeaveWaiting(broker);
  broker.DropUncoveredLines();
}

// This worker stops counting as waiting: once, at its turn or at its end.
void ThreadHTTP::LeaveWaiting(BrokerState::Hold& broker) {
  if (!turn_taken_) broker.ReleaseWorker();
  turn_taken_ = true;
}

void ThreadHTTP::GiveBack() noexcept {
  if (!taken_) return;
  try {
    StoreReply(false);
  } catch (...) {
    ReportUnexpected(std::current_exception(), "its line could not be given back");
  }
}

}  // namespace

DownloadWorkers::DownloadWorkers(BrokerState& state, DownloadFailurePath on_failure, net::ClientTimeouts timeouts)
    : shared_(std::make_shared<Shared>(state, std::move(on_failure), timeouts)) {}

DownloadWorkers::~DownloadWorkers() = default;

void DownloadWorkers::StartWorker() {
  ++shared_->live_workers;
  try {
    StartDetachedWorker([shared = shared_] {
      ThreadHTTP(shared).Execute();
      --shared->live_workers;
    });
  } catch (...) {
    --shared_->live_workers;
    throw;
  }
}

int DownloadWorkers::LiveWorkers() const { return shared_->live_workers; }

}  // namespace lumetra
