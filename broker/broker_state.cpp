/*
 * Keeps the pending queue, the reply buffer and the worker and download counts under one mutex.
 * Changes go through a Hold, which owns the lock for its lifetime and tells the listener once at
 * its end if anything shown has changed. Snapshot, Counts and DisplaySince lock for themselves, so
 * a thread that already has a Hold must not call them.
 */
#include "broker/broker_state.hpp"

#include <algorithm>

#include "broker/request_key.hpp"

namespace lumetra {

// For url "u?k1#a=1" with key "k1#" at key_pos 2, this gives "u?a=1".
std::string QueueItem::FetchUrl() const {
  std::string fetch = url;
  if (!key.empty()) fetch.erase(key_pos, key.size());
  return fetch;
}

BrokerSnapshot BrokerState::Snapshot() {
  std::scoped_lock lock(broker_lock_);
  BrokerSnapshot snapshot;
  snapshot.buffer_count = static_cast<int>(reply_buffer_.size());
  snapshot.active_downloads = active_downloads_;
  snapshot.queue_urls.reserve(pending_queue_.size());
  for (const auto& line : pending_queue_) snapshot.queue_urls.push_back(line.item.url);
  return snapshot;
}

BrokerCounts BrokerState::Counts() {
  std::scoped_lock lock(broker_lock_);
  return {static_cast<int>(reply_buffer_.size()), active_downloads_};
}

BrokerDisplay BrokerState::DisplaySince(uint64_t known) {
  std::scoped_lock lock(broker_lock_);
  BrokerDisplay display;
  display.queue_numbers.reserve(pending_queue_.size());
  // Numbers only grow and lines join at the end: the new ones are the last.
  for (const auto& line : pending_queue_) {
    display.queue_numbers.push_back(line.number);
    if (line.number > known) display.new_queue_urls.push_back(line.item.url);
  }
  return display;
}

BrokerState::Hold::~Hold() {
  // Still under BrokerLock: the listener sees the state as this hold left it.
  // A display update that cannot even be queued is lost, never the state.
  if (!changed_ || !state_->listener_) return;
  try {
    state_->listener_->OnBrokerChanged();
  } catch (...) {
  }
}

int BrokerState::Hold::FindInQueue(std::string_view key) const {
  // Lines without a key store an empty one, which an empty search would otherwise match.
  if (key.empty()) return -1;
  const auto& queue = state_->pending_queue_;
  for (size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].item.key == key) return static_cast<int>(i);
  }
  return -1;
}

void BrokerState::Hold::AddToQueue(QueueItem item) {
  state_->pending_queue_.push_back({std::move(item), ++state_->last_queue_number_, state_->lines_taken_});
  Changed();
}

TakenLine BrokerState::Hold::TakeNextLine() {
  const auto& queue = state_->pending_queue_;
  // If the oldest line was queued when lines_taken_ was 20, takes at 20 to 27 go to the newest
  // line and the one at 28 goes to the oldest.
  const uint64_t passed_over = state_->lines_taken_ - queue.front().takes_before;
  ++state_->lines_taken_;
  const QueuedLine& line = passed_over >= kPassOverLimit ? queue.front() : queue.back();
  // Returned as a copy, since the queue may be emptied while the download runs.
  return {line.item, line.number};
}

void BrokerState::Hold::RemoveTakenLine(const TakenLine& taken) {
  auto& queue = state_->pending_queue_;
  // Numbers grow along the queue.
  const auto line = std::lower_bound(queue.begin(), queue.end(), taken.number,
                                     [](const QueuedLine& queued, uint64_t wanted) { return queued.number < wanted; });
  if (line == queue.end() || line->number != taken.number) {
    RemoveFromQueue(taken.item);
    return;
  }
  queue.erase(line);
  Changed();
}

void BrokerState::Hold::RemoveFromQueue(const QueueItem& item) {
  auto& queue = state_->pending_queue_;
  const auto newest = std::find_if(queue.rbegin(), queue.rend(), [&](const QueuedLine& line) { return line.item == item; });
  if (newest == queue.rend()) return;
  // A reverse iterator's base() is one past its element. For a match at index 1, newest.base() is
  // index 2 and the next one's base is index 1.
  queue.erase(std::next(newest).base());
  Changed();
}

bool BrokerState::Hold::ReserveWorker() {
  // Queued lines include the one being downloaded, so this may reserve one
  // worker more than needed, never one fewer.
  if (static_cast<size_t>(state_->waiting_workers_) >= state_->pending_queue_.size()) return false;
  ++state_->waiting_workers_;
  return true;
}

void BrokerState::Hold::DropUncoveredLines() {
  auto& queue = state_->pending_queue_;
  const size_t covered = static_cast<size_t>(std::max(state_->waiting_workers_, 0));
  if (queue.size() <= covered) return;
  // Five lines and two waiting workers drop the three oldest.
  const auto surplus = static_cast<std::ptrdiff_t>(queue.size() - covered);
  queue.erase(queue.begin(), queue.begin() + surplus);
  Changed();
}

void BrokerState::Hold::ClearQueue() {
  // The line numbers and the take count carry on, so a number is not reused and a line taken
  // earlier cannot be mistaken for a new one.
  state_->pending_queue_.clear();
  Changed();
}

int BrokerState::Hold::FindInBuffer(std::string_view key) const {
  if (key.empty()) return -1;
  const auto& buffer = state_->reply_buffer_;
  // Counting slots from 1 lets the unsigned index stop at 0 without wrapping.
  for (size_t slot = buffer.size(); slot >= 1; --slot) {
    if (EntryKey(buffer[slot - 1]) == key) return static_cast<int>(slot);
  }
  return -1;
}

void BrokerState::Hold::AddToBuffer(std::string entry) {
  auto& buffer = state_->reply_buffer_;
  // A full buffer is wiped whole, uncollected replies included, and the new
  // entry lands alone in slot 1.
  if (buffer.size() >= kReplyBufferLimit || state_->reply_buffer_bytes_ + entry.size() > kReplyBufferBytesLimit) {
    buffer.clear();
    state_->reply_buffer_bytes_ = 0;
  }
  // The size is read before the move, which leaves `entry` unspecified.
  state_->reply_buffer_bytes_ += entry.size();
  buffer.push_back(std::move(entry));
  Changed();
}

void BrokerState::Hold::DeleteFromBuffer(int slot) {
  auto& buffer = state_->reply_buffer_;
  if (slot < 1 || static_cast<size_t>(slot) > buffer.size()) return;
  (void)TakeFromBuffer(slot);
}

std::string BrokerState::Hold::TakeFromBuffer(int slot) {
  auto& buffer = state_->reply_buffer_;
  // An invalid slot makes at() throw before anything has changed.
  std::string entry = std::move(buffer.at(slot - 1));
  // Later slots move down by one, so slot numbers found before this call no longer hold for them.
  buffer.erase(buffer.begin() + (slot - 1));
  state_->reply_buffer_bytes_ -= entry.size();
  Changed();
  return entry;
}

void BrokerState::Hold::ClearBuffer() {
  state_->reply_buffer_.clear();
  // Left standing, the old total would make AddToBuffer wipe the buffer too early.
  state_->reply_buffer_bytes_ = 0;
  Changed();
}

void BrokerState::Hold::AdjustActiveDownloads(int delta) {
  // The count is not clamped, so callers must balance each increase with an equal decrease.
  state_->active_downloads_ += delta;
  Changed();
}

}  // namespace lumetra
