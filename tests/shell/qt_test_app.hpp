#pragma once
// The one QApplication of the window tests, made on first use on the test's
// main thread, and a way to let its events run while waiting for something.

#include <QApplication>

#include <chrono>
#include <functional>

namespace lumetra::testing {

/// The test program's QApplication on Qt's offscreen platform.
QApplication& QtTestApp();

/// Runs Qt's events until `done()` holds or `timeout` has passed; returns `done()`.
bool ProcessEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace lumetra::testing
