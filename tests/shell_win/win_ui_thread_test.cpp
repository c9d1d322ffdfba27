#include "shell_win/win_ui_thread.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::win {
namespace {

// A message-only window on this thread runs the posted steps, as Form1's
// window procedure does.
LRESULT CALLBACK RunSteps(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunStepMessage) {
    WinUiThread::RunPostedStep(lparam);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class WinUiThreadTest : public ::testing::Test {
 protected:
  WinUiThreadTest() {
    WNDCLASSW steps_class{};
    steps_class.lpfnWndProc = RunSteps;
    steps_class.hInstance = GetModuleHandleW(nullptr);
    steps_class.lpszClassName = L"LumetraStepsTest";
    RegisterClassW(&steps_class);
    window_ = CreateWindowExW(0, L"LumetraStepsTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ui_.Attach(window_);
  }
  ~WinUiThreadTest() override { DestroyWindow(window_); }

  // Runs this thread's message loop until `done` is true.
  void RunLoopUntil(const bool& done) {
    MSG message;
    while (!done && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }

  WinUiThread ui_;  // this thread is the UI thread
  HWND window_ = nullptr;
};

TEST_F(WinUiThreadTest, StepsFromAnotherThreadRunOnTheLoopInOrderAndRunAndWaitReturnsAfterIts) {
  const DWORD ui_thread = GetCurrentThreadId();
  std::vector<int> order;  // touched on the UI thread only
  std::vector<DWORD> threads;
  bool worker_done = false;
  std::thread worker([&] {
    ui_.Post([&] { order.push_back(1), threads.push_back(GetCurrentThreadId()); });
    ui_.RunAndWait([&] { order.push_back(2), threads.push_back(GetCurrentThreadId()); });
    // RunAndWait has returned: its step has run.
    ui_.Post([&] { worker_done = true; });
  });
  RunLoopUntil(worker_done);
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(threads, (std::vector<DWORD>{ui_thread, ui_thread}));
}

TEST_F(WinUiThreadTest, ExceptionOfAStepReachesTheWaitingThread) {
  bool caught = false;
  bool worker_done = false;
  std::thread worker([&] {
    try {
      ui_.RunAndWait([] { throw std::runtime_error("from the step"); });
    } catch (const std::runtime_error& error) {
      caught = std::string(error.what()) == "from the step";
    }
    ui_.Post([&] { worker_done = true; });
  });
  RunLoopUntil(worker_done);
  worker.join();
  EXPECT_TRUE(caught);
}

TEST_F(WinUiThreadTest, RunAndWaitOnTheUiThreadRunsAtOnce) {
  bool ran = false;
  ui_.RunAndWait([&] { ran = true; });
  EXPECT_TRUE(ran);
}

// Timed steps run on the thread's message loop through thread timers, each
// once, never within the call that posts them.
TEST_F(WinUiThreadTest, PostAfterRunsEachStepOnceOnTheLoop) {
  const DWORD ui_thread = GetCurrentThreadId();
  std::vector<int> ran;
  bool done = false;
  for (int step : {2, 1}) {
    ui_.PostAfter(std::chrono::milliseconds(step * 20), [&, step] {
      EXPECT_EQ(GetCurrentThreadId(), ui_thread);
      ran.push_back(step);
      done = ran.size() == 2;
    });
  }
  EXPECT_TRUE(ran.empty());
  RunLoopUntil(done);
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// A step that cannot reach a window throws in the waiting thread rather than
// leave it waiting for ever: before the window is attached, and after it is gone.
TEST(WinUiThreadWithoutWindowTest, RunAndWaitThrowsWhenTheStepCannotBePosted) {
  WinUiThread ui;
  const HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(DestroyWindow(gone));
  for (const HWND window : {HWND{nullptr}, gone}) {
    SCOPED_TRACE(window == nullptr ? "no window attached" : "window destroyed");
    ui.Attach(window);
    bool ran = false;
    std::string thrown;
    std::thread worker([&] {
      try {
        ui.RunAndWait([&] { ran = true; });
      } catch (const std::runtime_error& error) {
        thrown = error.what();
      }
    });
    worker.join();  // returns: the worker did not wait for ever
    EXPECT_EQ(thrown, "The UI thread did not take the step");
    EXPECT_FALSE(ran);
    ui.Post([&] { ran = true; });  // dropped, nothing thrown
    // Nor left on this thread's own queue, where no window would ever run it.
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, kRunStepMessage, kRunStepMessage, PM_REMOVE));
  }
}

}  // namespace
}  // namespace lumetra::win
