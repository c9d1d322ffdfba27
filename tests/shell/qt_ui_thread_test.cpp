// The Qt hand-off: steps from other threads run on the GUI thread, in order,
// with RunAndWait waiting and passing exceptions back.

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qt_test_app.hpp"
#include "shell/qt_ui_thread.hpp"

namespace lumetra::testing {
namespace {

class QtUiThreadTest : public ::testing::Test {
 protected:
  QtUiThreadTest() { QtTestApp(); }
  QtUiThread ui_;
};

TEST_F(QtUiThreadTest, RunAndWaitFromAnotherThreadRunsOnTheGuiThreadBeforeReturning) {
  QThread* ran_on = nullptr;
  std::atomic<bool> step_done{false};
  std::atomic<bool> done_when_returned{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    ui_.RunAndWait([&] {
      ran_on = QThread::currentThread();
      step_done = true;
    });
    done_when_returned = step_done.load();
    returned = true;
  });
  EXPECT_TRUE(ProcessEventsUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(ran_on, QtTestApp().thread());
  EXPECT_TRUE(done_when_returned);
}

TEST_F(QtUiThreadTest, ExceptionInTheStepIsThrownAgainInTheCaller) {
  std::string caught;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    try {
      ui_.RunAndWait([] { throw std::runtime_error("no widget"); });
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    returned = true;
  });
  EXPECT_TRUE(ProcessEventsUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(caught, "no widget");
}

TEST_F(QtUiThreadTest, RunAndWaitOnTheGuiThreadRunsAtOnce) {
  bool ran = false;
  ui_.RunAndWait([&] { ran = true; });  // would never return if it waited for the loop
  EXPECT_TRUE(ran);
  EXPECT_THROW(ui_.RunAndWait([] { throw std::logic_error("x"); }), std::logic_error);
}

TEST_F(QtUiThreadTest, PostReturnsAtOnceAndStepsRunInOrder) {
  std::vector<int> order;  // touched on the GUI thread only
  ui_.Post([&] { order.push_back(0); });
  EXPECT_TRUE(order.empty()) << "Post must not run the step itself";
  std::thread poster([&] {
    for (int i = 1; i <= 3; ++i) ui_.Post([&order, i] { order.push_back(i); });
  });
  poster.join();
  EXPECT_TRUE(ProcessEventsUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// Timed steps run on the GUI thread's loop, each once, never within the
// call that posts them.
TEST_F(QtUiThreadTest, PostAfterRunsEachStepOnceOnTheLoop) {
  std::vector<int> ran;  // touched on the GUI thread only
  std::vector<QThread*> threads;
  for (int step : {2, 1}) {
    ui_.PostAfter(std::chrono::milliseconds(step * 15), [&, step] {
      ran.push_back(step);
      threads.push_back(QThread::currentThread());
    });
  }
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(ProcessEventsUntil([&] { return ran.size() == 2; }));
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(50));  // room for a second run
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(threads, (std::vector<QThread*>(2, QtTestApp().thread())));
}

}  // namespace
}  // namespace lumetra::testing
