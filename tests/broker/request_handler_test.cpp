#include "broker/request_handler.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumetra {
namespace {

class RequestHandlerTest : public ::testing::Test {
 protected:
  net::ResponseInfo Poll(const std::string& query, const std::string& document = "/d") {
    net::ResponseInfo response;
    handler_.IdHTTPServer1CommandGet({"GET", document, query}, response);
    return response;
  }
  std::vector<std::string> QueueUrls() { return state_.Snapshot().queue_urls; }

  BrokerState state_;
  int workers_started_ = 0;
  int status_requests_ = 0;
  bool fail_start_ = false;
  RequestHandler handler_{state_, "http://up",
                          [this] {
                            if (fail_start_) throw std::runtime_error("no thread");
                            ++workers_started_;
                          },
                          [this] { ++status_requests_; }};
};

TEST_F(RequestHandlerTest, PollCycleQueuesOnceThenServesTheReplyOnce) {
  auto first = Poll("k1#x=1");
  EXPECT_EQ(first.content_type, "text/plain");
  EXPECT_EQ(first.Body(), "wait");
  EXPECT_EQ(QueueUrls(), std::vector<std::string>{"http://up/d?k1#x=1"});
  EXPECT_EQ(workers_started_, 1);

  EXPECT_EQ(Poll("k1#other").Body(), "wait");  // same key, still queued
  EXPECT_EQ(workers_started_, 1);
  EXPECT_EQ(QueueUrls().size(), 1u);

  {
    auto broker = state_.Lock();  // what the worker does at its turn and when its reply is in
    broker.ReleaseWorker();
    broker.RemoveFromQueue(broker.LastInQueue());
    broker.AddToBuffer("k1#Xreply");
  }
  auto served = Poll("k1#x=1");
  EXPECT_EQ(served.content_type, "text/plain");
  EXPECT_EQ(served.Body(), "reply");
  EXPECT_EQ(state_.Snapshot().buffer_count, 0);

  EXPECT_EQ(Poll("k1#x=1").Body(), "wait");  // a new cycle
  EXPECT_EQ(workers_started_, 2);
  EXPECT_EQ(status_requests_, 4);
}

TEST_F(RequestHandlerTest, OnePollTakesEveryEntryOfItsKeyAndAnswersTheOldest) {
  {
    auto broker = state_.Lock();
    broker.AddToBuffer("k#Xolder");
    broker.AddToBuffer("21#Xother");
    broker.AddToBuffer("k#Xnewer");
  }
  EXPECT_EQ(Poll("k#").Body(), "older");
  auto broker = state_.Lock();
  ASSERT_EQ(broker.BufferCount(), 1);
  EXPECT_EQ(broker.BufferEntry(1), "21#Xother");
}

TEST_F(RequestHandlerTest, KeyNeverServesAnotherKeysReply) {
  state_.Lock().AddToBuffer("21#Xnot yours 1#");
  EXPECT_EQ(Poll("1#").Body(), "wait");
  EXPECT_EQ(state_.Snapshot().buffer_count, 1);
  EXPECT_EQ(Poll("21#").Body(), "not yours 1#");
}

TEST_F(RequestHandlerTest, EmptyBodyEntryIsServedAsEmptyText) {
  state_.Lock().AddToBuffer("k#");
  auto response = Poll("k#");
  EXPECT_EQ(response.content_type, "text/plain");
  EXPECT_EQ(response.Body(), "");
}

TEST_F(RequestHandlerTest, EmptyQuerySetsNothing) {
  auto response = Poll("");
  EXPECT_EQ(response.content_type, "");
  EXPECT_EQ(response.Body(), "");
  EXPECT_EQ(workers_started_, 0);
  EXPECT_EQ(status_requests_, 1);
}

TEST_F(RequestHandlerTest, QueryWithoutHashQueuesEveryPoll) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Poll("x=1").Body(), "wait");
  EXPECT_EQ(workers_started_, 3);
  EXPECT_EQ(QueueUrls(), std::vector<std::string>(3, "http://up/d?x=1"));
}

TEST_F(RequestHandlerTest, QueueIsEmptiedFrom101LinesOnByAnyPoll) {
  for (int i = 0; i < 100; ++i) Poll(std::to_string(i) + "#");
  Poll("0#");  // 100 lines are kept
  EXPECT_EQ(QueueUrls().size(), 100u);
  Poll("100#");
  EXPECT_EQ(QueueUrls().size(), 101u);
  state_.Lock().AddToBuffer("b#Xbuffered");
  EXPECT_EQ(Poll("b#").Body(), "buffered");  // a served poll empties it too
  EXPECT_TRUE(QueueUrls().empty());
}

// No worker has had its turn yet: 101 lines get 101 workers, and once the
// queue is emptied those cover every line that comes after.
TEST_F(RequestHandlerTest, NewKeysStartWorkersOnlyWhileLinesOutnumberThem) {
  for (int i = 0; i < 150; ++i) EXPECT_EQ(Poll(std::to_string(i) + "#").Body(), "wait");
  EXPECT_EQ(QueueUrls().size(), 49u);
  EXPECT_EQ(workers_started_, 101);
  EXPECT_EQ(state_.Lock().WaitingWorkers(), 101);
}

TEST_F(RequestHandlerTest, ForwardedUrlKeepsDocumentAndWholeQuery) {
  Poll("%23k#a+b#c", "/p/x");
  EXPECT_EQ(QueueUrls(), std::vector<std::string>{"http://up/p/x?%23k#a+b#c"});
  EXPECT_EQ(state_.Lock().FindInQueue("%23k#"), 0);
}

// The path arrives decoded; the upstream decodes it once more, so whatever
// would then read as an escape, a fragment or the query goes out escaped.
TEST_F(RequestHandlerTest, ForwardedPathKeepsItsMeaningWhenTheUpstreamDecodesIt) {
  const struct {
    std::string document;
    std::string forwarded;
  } cases[] = {
      {"/e/a%C3%A9", "/e/a%25C3%25A9"},  // the characters "%C3%A9", not "é"
      {"/p#q/x", "/p%23q/x"},
      {"/a?b", "/a%3Fb"},
      {"/a\\b c", "/a\\b c"},  // backslashes and blanks are the request line's business
  };
  for (const auto& c : cases) {
    state_.Lock().ClearQueue();
    Poll("k#q", c.document);
    EXPECT_EQ(QueueUrls(), std::vector<std::string>{"http://up" + c.forwarded + "?k#q"}) << c.document;
  }
}

// The key stays as it came; after it, each byte above 0x7F is escaped.
TEST_F(RequestHandlerTest, BytesAboveAsciiStayInTheKeyAndAreEscapedAfterIt) {
  Poll("\xD0\xBA#s=\xD0\xBA\xFF");
  Poll("\xC3\xA9#s=1");
  Poll("\xC3\xBC#s=1");
  EXPECT_EQ(QueueUrls(), (std::vector<std::string>{"http://up/d?\xD0\xBA#s=%D0%BA%FF", "http://up/d?\xC3\xA9#s=1",
                                                   "http://up/d?\xC3\xBC#s=1"}));
  EXPECT_EQ(state_.Lock().FindInQueue("\xC3\xBC#"), 2);
  EXPECT_EQ(workers_started_, 3);
}

TEST_F(RequestHandlerTest, FailedWorkerStartTakesTheLineBack) {
  fail_start_ = true;
  net::ResponseInfo response;
  EXPECT_THROW(handler_.IdHTTPServer1CommandGet({"GET", "/d", "k#"}, response), std::runtime_error);
  EXPECT_TRUE(QueueUrls().empty());
  EXPECT_EQ(state_.Lock().WaitingWorkers(), 0) << "no worker counted that never started";
  fail_start_ = false;
  EXPECT_EQ(Poll("k#").Body(), "wait");
  EXPECT_EQ(workers_started_, 1);  // the key was not stuck as pending
}

}  // namespace
}  // namespace lumetra
