#include "broker/broker_state.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace lumetra {
namespace {

QueueItem Item(const std::string& key, const std::string& rest = "x=1") {
  QueueItem item;
  item.url = "http://up/d?";
  item.key_pos = item.url.size();
  item.url += key + rest;
  item.key = key;
  return item;
}

struct CountingListener : BrokerListener {
  void OnBrokerChanged() override { ++changes; }
  int changes = 0;
};

TEST(ReplyBufferTest, KeysMatchByEqualityNewestFirst) {
  BrokerState state;
  auto broker = state.Lock();
  for (const char* entry : {"21#Xa", "k#X1#", "1#Xold", "7#Xb", "1#Xnew"}) broker.AddToBuffer(entry);
  EXPECT_EQ(broker.FindInBuffer("1#"), 5);   // newest of slots 3 and 5
  EXPECT_EQ(broker.FindInBuffer("21#"), 1);
  EXPECT_EQ(broker.FindInBuffer("k#"), 2);
  EXPECT_EQ(broker.FindInBuffer("X1#"), -1);  // only inside a body
  EXPECT_EQ(broker.FindInBuffer("2#"), -1);
  EXPECT_EQ(broker.FindInBuffer(""), -1);
}

TEST(ReplyBufferTest, EmptyBufferFindsNothing) {
  BrokerState state;
  EXPECT_EQ(state.Lock().FindInBuffer("1#"), -1);
}

TEST(ReplyBufferTest, NinetyFirstEntryWipesTheBuffer) {
  BrokerState state;
  auto broker = state.Lock();
  for (int i = 1; i <= 90; ++i) broker.AddToBuffer(std::to_string(i) + "#Xr");
  EXPECT_EQ(broker.BufferCount(), 90);
  EXPECT_EQ(broker.FindInBuffer("1#"), 1);
  broker.AddToBuffer("new#Xr");
  EXPECT_EQ(broker.BufferCount(), 1);
  EXPECT_EQ(broker.BufferEntry(1), "new#Xr");
  EXPECT_EQ(broker.FindInBuffer("1#"), -1);
}

// What the stored replies take in all is bounded too: an entry that would
// pass 512 MiB wipes the buffer first, as a 91st reply does. Taking an entry
// out hands it over and gives its bytes back to the bound.
TEST(ReplyBufferTest, EntryThatWouldPassTheByteBoundWipesTheBuffer) {
  BrokerState state;
  auto broker = state.Lock();
  const size_t big = 180 * 1024 * 1024;  // two fit, a third does not
  const auto entry = [big](char key) {  // made in place: no second copy of it at any time
    std::string made(big + 3, key);
    made[1] = '#';
    return made;
  };
  broker.AddToBuffer(entry('a'));
  broker.AddToBuffer(entry('b'));
  EXPECT_EQ(broker.BufferCount(), 2);
  EXPECT_EQ(broker.BufferBytes(), 2 * (big + 3));
  const std::string taken = broker.TakeFromBuffer(broker.FindInBuffer("a#"));
  EXPECT_EQ(taken.size(), big + 3);
  EXPECT_EQ(broker.BufferBytes(), big + 3);
  broker.AddToBuffer(entry('c'));
  EXPECT_EQ(broker.BufferCount(), 2) << "fits again once a#'s reply is taken";
  broker.AddToBuffer(entry('d'));
  EXPECT_EQ(broker.BufferCount(), 1);
  EXPECT_EQ(broker.FindInBuffer("d#"), 1);
  EXPECT_EQ(broker.BufferBytes(), big + 3);
  broker.ClearBuffer();
  EXPECT_EQ(broker.BufferBytes(), 0u);
}

TEST(ReplyBufferTest, DeleteClosesTheGapAndIgnoresSlotsOutOfRange) {
  struct Case {
    int slot;
    std::vector<std::string> left;
  } cases[] = {
      {1, {"b#", "c#"}}, {2, {"a#", "c#"}}, {3, {"a#", "b#"}},
      {0, {"a#", "b#", "c#"}}, {-1, {"a#", "b#", "c#"}}, {4, {"a#", "b#", "c#"}},
  };
  for (const auto& c : cases) {
    CountingListener listener;
    BrokerState state;
    state.SetListener(&listener);
    {
      auto broker = state.Lock();
      for (const char* entry : {"a#", "b#", "c#"}) broker.AddToBuffer(entry);
    }
    const int changes_before = listener.changes;
    {
      auto broker = state.Lock();
      broker.DeleteFromBuffer(c.slot);
      std::vector<std::string> left;
      for (int s = 1; s <= broker.BufferCount(); ++s) left.push_back(broker.BufferEntry(s));
      EXPECT_EQ(left, c.left) << "slot " << c.slot;
    }
    const bool removed = c.left.size() == 2;
    EXPECT_EQ(listener.changes, changes_before + (removed ? 1 : 0)) << "slot " << c.slot;
  }
}

TEST(PendingQueueTest, FindsByKeyOldestFirstAndNeverTheEmptyKey) {
  BrokerState state;
  auto broker = state.Lock();
  broker.AddToQueue(Item("21#"));
  broker.AddToQueue(Item("", "q=1#"));  // a line without a key
  broker.AddToQueue(Item("a#", "1#"));  // "1#" inside its query
  broker.AddToQueue(Item("1#"));
  broker.AddToQueue(Item("1#", "y"));
  EXPECT_EQ(broker.FindInQueue("1#"), 3);
  EXPECT_EQ(broker.FindInQueue("21#"), 0);
  EXPECT_EQ(broker.FindInQueue(""), -1);
  EXPECT_EQ(broker.FindInQueue("q=1#"), -1);
}

TEST(PendingQueueTest, RemoveTakesOnlyTheNewestEqualItem) {
  BrokerState state;
  auto broker = state.Lock();
  const QueueItem a = Item("a#"), b = Item("b#");
  broker.AddToQueue(a);
  broker.AddToQueue(b);
  broker.AddToQueue(a);
  broker.RemoveFromQueue(a);
  ASSERT_EQ(broker.QueueLength(), 2u);
  EXPECT_EQ(broker.LastInQueue(), b);
  broker.RemoveFromQueue(Item("zz#"));
  EXPECT_EQ(broker.QueueLength(), 2u);
}

TEST(PendingQueueTest, LongUrlsAreKeptWhole) {
  BrokerState state;
  auto broker = state.Lock();
  const QueueItem item = Item("k#", std::string(5000, 'z'));
  broker.AddToQueue(item);
  EXPECT_EQ(broker.LastInQueue().url.size(), item.url.size());
  broker.RemoveFromQueue(Item("k#", std::string(5000, 'z')));
  EXPECT_EQ(broker.QueueLength(), 0u);
}

// A worker is reserved only while those waiting are fewer than the queued
// lines; one that is released or ends leaves every line covered, dropping
// the oldest lines that no waiting worker would take.
TEST(PendingQueueTest, WorkersAreReservedUntilEveryLineHasOne) {
  const struct {
    const char* name;
    int lines;        // queued, each followed by a reservation while it succeeds
    int released;     // workers then at their turn without a line
    bool clear;       // the queue emptied before they drop
    int waiting;      // afterwards
    size_t kept;      // lines left after DropUncoveredLines
  } cases[] = {
      {"one line, one worker", 1, 0, false, 1, 1},
      {"three lines, three workers", 3, 0, false, 3, 3},
      {"two of three workers gone: the two oldest lines go", 3, 2, false, 1, 1},
      {"a wiped queue keeps its workers for later lines", 3, 0, true, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrokerState state;
    auto broker = state.Lock();
    EXPECT_FALSE(broker.ReserveWorker()) << "nothing queued";
    for (int i = 0; i < c.lines; ++i) {
      broker.AddToQueue(Item(std::to_string(i) + "#"));
      EXPECT_TRUE(broker.ReserveWorker());
      EXPECT_FALSE(broker.ReserveWorker()) << "the line has its worker";
    }
    for (int i = 0; i < c.released; ++i) broker.ReleaseWorker();
    if (c.clear) broker.ClearQueue();
    broker.DropUncoveredLines();
    EXPECT_EQ(broker.WaitingWorkers(), c.waiting);
    ASSERT_EQ(broker.QueueLength(), c.kept);
    if (c.kept > 0) {
      EXPECT_EQ(broker.LastInQueue().key, std::to_string(c.lines - 1) + "#") << "the newest stays";
    }
  }
}

// Downloads take the newest line, unless the oldest has been passed over by
// eight of them. A script queues keys by name (the same name twice: two equal
// lines, as polls without a key make); "*" is one download, which takes a
// line and removes it when it is stored.
TEST(PendingQueueTest, NewestFirstUntilTheOldestHasBeenPassedOverEightTimes) {
  const auto fresh_then_take = [](int from, int to) {
    std::string script;
    for (int i = from; i <= to; ++i) script += " f" + std::to_string(i) + " *";
    return script;
  };
  const struct {
    const char* name;
    std::string script;
    std::string taken;
  } cases[] = {
      {"fewer lines than downloads: newest first", "a b c * * * d *", "c b a d"},
      {"the eighth download passed the line over", "s" + fresh_then_take(1, 9), "f1 f2 f3 f4 f5 f6 f7 f8 s"},
      {"passed-over lines go oldest first, then newest first again", "s1 s2" + fresh_then_take(1, 11) + " * *",
       "f1 f2 f3 f4 f5 f6 f7 f8 s1 s2 f11 f10 f9"},
      {"a line taken leaves, not an equal one queued after it", "d a d" + fresh_then_take(1, 9) + " * *",
       "f1 f2 f3 f4 f5 f6 f7 f8 d a d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrokerState state;
    auto broker = state.Lock();
    std::istringstream words(c.script);
    std::string taken;
    for (std::string word; words >> word;) {
      if (word != "*") {
        broker.AddToQueue(Item(word + "#"));
        continue;
      }
      ASSERT_GT(broker.QueueLength(), 0u);
      const TakenLine line = broker.TakeNextLine();
      taken += (taken.empty() ? "" : " ") + line.item.key.substr(0, line.item.key.size() - 1);
      broker.RemoveTakenLine(line);
    }
    EXPECT_EQ(taken, c.taken);
  }
}

TEST(QueueItemTest, FetchUrlTakesTheKeyOutOfTheQuery) {
  struct Case {
    const char* key;
    const char* rest;
    const char* fetch;
  } cases[] = {
      {"k1#", "x=1&y=2", "http://up/d?x=1&y=2"},
      {"k1#", "", "http://up/d?"},
      {"k1#", "x#y", "http://up/d?x#y"},
      {"", "x=1", "http://up/d?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Item(c.key, c.rest).FetchUrl(), c.fetch);
  // The key is cut where it stands, even when the path holds "?" and "#".
  QueueItem odd;
  odd.url = "http://up/a#b?c/d?k1#x";
  odd.key_pos = 18;
  odd.key = "k1#";
  EXPECT_EQ(odd.FetchUrl(), "http://up/a#b?c/d?x");
}

TEST(BrokerStateTest, ListenerHearsOnceForEachHoldThatChangedSomething) {
  CountingListener listener;
  BrokerState state;
  state.SetListener(&listener);
  {
    auto broker = state.Lock();
    broker.AddToQueue(Item("a#"));
    broker.AddToBuffer("a#Xr");
    broker.AdjustActiveDownloads(+1);
  }
  EXPECT_EQ(listener.changes, 1);
  { auto broker = state.Lock(); (void)broker.FindInBuffer("a#"); }
  EXPECT_EQ(listener.changes, 1);
  const BrokerSnapshot snapshot = state.Snapshot();
  EXPECT_EQ(snapshot.buffer_count, 1);
  EXPECT_EQ(snapshot.active_downloads, 1);
  EXPECT_EQ(snapshot.queue_urls, std::vector<std::string>{Item("a#").url});
}

}  // namespace
}  // namespace lumetra
