#pragma once
// What the window tests share: a private folder for log.txt, a held upstream
// for the downloads, and Form1 built on a free port.

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "qt_test_app.hpp"
#include "shell/log_and_fresh_copy.hpp"
#include "shell/main_window.hpp"
#include "support/fake_upstream.hpp"
#include "support/process.hpp"
#include "support/raw_socket_client.hpp"
#include "support/recording_failures.hpp"
#include "support/reply_gate.hpp"

namespace lumetra::testing {

/// Everything the local server sends back for a GET of `target`, until it closes.
inline std::string GetRaw(uint16_t port, const std::string& target) {
  return SendAndReadAll(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").bytes;
}

/// What follows the first empty line of a raw reply.
inline std::string ReplyBody(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

/// The child of `form` named `name`; fails the test when there is none.
template <typename T>
T* Find(const TForm1& form, const char* name) {
  T* child = form.findChild<T*>(QLatin1String(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() { QtTestApp(); }

  /// Form1's start values: a free port, log.txt in our folder, our upstream,
  /// a desktop with or without a tray, and failed downloads recorded here
  /// instead of a restart.
  ShellConfig Config(bool tray_available = true) {
    ShellConfig config;
    config.relay.address = "127.0.0.1";
    config.relay.port = 0;
    config.relay.upstream_base = upstream_.BaseUrl();
    config.log_path = LogPath();
    config.tray_available = [tray_available] { return tray_available; };
    config.failure_stand_in = &failures_;
    return config;
  }

  std::string LogPath() const { return (folder_.Path() / "log.txt").string(); }

  /// A relay for a window made with `config`, as the program makes it before
  /// its window; it outlives the windows of the test.
  ProgramRelay& RelayFor(const ShellConfig& config) {
    files_.push_back(std::make_unique<LogAndFreshCopy>(config.log_path));
    relays_.push_back(std::make_unique<ProgramRelay>(config.relay, *files_.back(), config.failure_stand_in));
    return *relays_.back();
  }

  /// Error log entries of failed downloads; the restart after each is only counted.
  std::vector<std::string> Failures() { return failures_.Entries(); }
  /// How many restarts failed downloads have asked for (each after its log entry).
  int Restarts() { return failures_.Restarts(); }

  TempFolder folder_{"lumetra-shell"};
  FakeUpstream upstream_;
  ReplyGate gate_;  // after the upstream: opens before the upstream goes

 private:
  RecordingFailures failures_;
  std::vector<std::unique_ptr<LogAndFreshCopy>> files_;
  std::vector<std::unique_ptr<ProgramRelay>> relays_;  // after files_: each goes before its files
};

}  // namespace lumetra::testing
