#pragma once
// The state the broker shares between the local server's I/O threads, the UI
// thread and the download workers: the pending queue, the reply buffer and the
// count of downloads in progress, all guarded by BrokerLock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

/// One upstream request waiting for download.
struct QueueItem {
  std::string url;      ///< UpstreamBase + Document + "?" + query string, key included
  std::string key;      ///< the key the handler derived from the query string
  size_t key_pos = 0;   ///< where the key stands in `url` (its query string's start)
  bool operator==(const QueueItem&) const = default;

  /// The URL to fetch: `url` with the key taken out of its query string.
  std::string FetchUrl() const;
};

/// A line taken for download, and its number in the queue: the line that
/// leaves the queue when its reply is stored, whatever equal lines are queued.
struct TakenLine {
  QueueItem item;
  uint64_t number = 0;
};

/// Told after every change of the state, with BrokerLock held. Must not block.
class BrokerListener {
 public:
  virtual ~BrokerListener() = default;
  virtual void OnBrokerChanged() = 0;
};

/// A copy of the counters and the whole queue, taken under BrokerLock.
struct BrokerSnapshot {
  int buffer_count = 0;
  int active_downloads = 0;
  std::vector<std::string> queue_urls;
};

/// The counters the window shows, taken under BrokerLock.
struct BrokerCounts {
  int buffer_count = 0;
  int active_downloads = 0;
};

/// What the window needs to bring its queue lines up to date, taken under
/// BrokerLock: the number of each queued line (lines are numbered from 1 as
/// they are queued and keep their number while they wait), and the text of
/// only the lines the window does not know yet.
struct BrokerDisplay {
  std::vector<uint64_t> queue_numbers;      ///< oldest first
  std::vector<std::string> new_queue_urls;  ///< of the lines numbered above the one asked for, oldest first
};

class BrokerState {
 public:
  static constexpr int kReplyBufferLimit = 90;
  /// The most the stored replies take in all, keys included. Past it the
  /// buffer is wiped as a 91st reply wipes it: what is not collected is
  /// fetched again by its next poll, and a single reply (at most 256 MiB)
  /// always fits.
  static constexpr size_t kReplyBufferBytesLimit = size_t{512} * 1024 * 1024;
  static constexpr size_t kPendingQueueLimit = 100;
  /// Downloads that may go to newer lines while the oldest line waits; the
  /// next one takes the oldest. Newest first serves the freshest request at
  /// once, but under polls faster than the downloads it would pass the same
  /// old lines over for as long as new ones come; with this bound a line
  /// waits for at most this many downloads plus the lines queued before it.
  static constexpr uint64_t kPassOverLimit = 8;

  BrokerState() = default;
  BrokerState(const BrokerState&) = delete;
  BrokerState& operator=(const BrokerState&) = delete;

  class Hold;
  /// Takes BrokerLock; the operations live on the returned hold, so none can
  /// run without the lock. Hold it for short steps only: never across a
  /// network call, a wait for DownloadLock or a wait for the UI thread.
  Hold Lock();

  /// Sets who is told of changes; call before the state is shared.
  void SetListener(BrokerListener* listener) { listener_ = listener; }

  /// A copy of the counters and queue URLs (takes BrokerLock briefly).
  BrokerSnapshot Snapshot();
  /// The counters (takes BrokerLock briefly).
  BrokerCounts Counts();
  /// The queue's line numbers and the URLs of the lines
  /// numbered above `known` (takes BrokerLock briefly: only new lines are
  /// copied).
  BrokerDisplay DisplaySince(uint64_t known);

 private:
  std::mutex broker_lock_;  // BrokerLock
  struct QueuedLine {
    QueueItem item;
    uint64_t number;        // shown beside the line while it waits
    uint64_t takes_before;  // lines taken for download before this one was queued
  };
  // Guarded by broker_lock_:
  std::vector<QueuedLine> pending_queue_;  // oldest first
  uint64_t last_queue_number_ = 0;
  uint64_t lines_taken_ = 0;  // by TakeNextLine, ever
  std::vector<std::string> reply_buffer_;   // slot S is reply_buffer_[S - 1]; size is BufferCount
  size_t reply_buffer_bytes_ = 0;           // the sizes of its entries
  int active_downloads_ = 0;
  int waiting_workers_ = 0;  // started and not yet at their turn to take a line
  BrokerListener* listener_ = nullptr;
};

/// BrokerLock held; every broker operation. Slots count from 1, queue
/// positions from 0, as the window's history has them.
class BrokerState::Hold {
 public:
  explicit Hold(BrokerState& state) : state_(&state), lock_(state.broker_lock_) {}
  ~Hold();
  Hold(const Hold&) = delete;  // returned by Lock() through guaranteed elision
  Hold& operator=(const Hold&) = delete;

  // Queue.
  size_t QueueLength() const { return state_->pending_queue_.size(); }
  /// Position of the oldest item whose key equals `key`; -1 when none does or `key` is empty.
  int FindInQueue(std::string_view key) const;
  void AddToQueue(QueueItem item);
  /// The newest item; the caller has checked that the queue is not empty.
  const QueueItem& LastInQueue() const { return state_->pending_queue_.back().item; }
  /// The line a download takes, counted as taken; the queue is unchanged and
  /// the caller has checked that it is not empty. The newest line, unless
  /// the oldest has been passed over by kPassOverLimit downloads: then that.
  TakenLine TakeNextLine();
  /// Removes the line `taken` once its download is over: that very line
  /// while it is queued (an equal line beside it, as polls without a key
  /// make, keeps its own place and wait); once the queue was emptied
  /// meanwhile, the newest equal line, as RemoveFromQueue does (its key's
  /// poll queued it again, and the reply just stored answers it).
  void RemoveTakenLine(const TakenLine& taken);
  /// Removes the newest item equal to `item`; nothing when none is.
  void RemoveFromQueue(const QueueItem& item);
  void ClearQueue();

  // Reply buffer.
  int BufferCount() const { return static_cast<int>(state_->reply_buffer_.size()); }
  /// The newest slot whose entry's key equals `key`; -1 when none does or `key` is empty.
  int FindInBuffer(std::string_view key) const;
  /// Stores `entry` as the newest; a buffer that already holds 90, or that
  /// would pass kReplyBufferBytesLimit with it, is wiped first.
  void AddToBuffer(std::string entry);
  /// Removes slot `slot` and closes the gap; a slot below 1 changes nothing.
  void DeleteFromBuffer(int slot);
  /// DeleteFromBuffer that hands the entry over instead of freeing it: for
  /// a valid slot only, as FindInBuffer gave it.
  std::string TakeFromBuffer(int slot);
  size_t BufferBytes() const { return state_->reply_buffer_bytes_; }
  const std::string& BufferEntry(int slot) const { return state_->reply_buffer_.at(slot - 1); }
  void ClearBuffer();

  // Downloads in progress.
  void AdjustActiveDownloads(int delta);

  // Download workers that have not yet taken their turn. Each takes one line
  // when it gets DownloadLock, or none when the queue is empty by then, so
  // more of them than queued lines would only wait to do nothing.
  /// True when a queued line is not yet covered by a waiting worker; counts
  /// the worker the caller is then to start.
  bool ReserveWorker();
  /// A reserved worker that could not start, or a waiting one at its turn.
  void ReleaseWorker() { --state_->waiting_workers_; }
  /// Removes the oldest lines while there are more than waiting workers;
  /// for a worker at its end, when no line is being downloaded.
  void DropUncoveredLines();
  int WaitingWorkers() const { return state_->waiting_workers_; }

 private:
  void Changed() { changed_ = true; }
  BrokerState* state_;
  std::unique_lock<std::mutex> lock_;
  bool changed_ = false;
};

inline BrokerState::Hold BrokerState::Lock() { return Hold(*this); }

}  // namespace lumetra
