#pragma once
// The real program under test: a copy of the executable in a temporary folder
// (so its log.txt lands there), started by the launcher (natively headless, or
// under Wine) in the private network namespace the e2e tests run in, polled
// over raw sockets on 127.0.0.1:800.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/error_log_marker.hpp"
#include "support/fake_upstream.hpp"
#include "support/launcher.hpp"
#include "support/process.hpp"
#include "support/raw_socket_client.hpp"
#include "support/relay_wire.hpp"

namespace lumetra::testing {

inline std::string ExchangeRaw(const std::string& request) {
  return SendAndReadAll(kRelayPort, request).bytes;
}

inline std::string GetRaw(const std::string& target) {
  return ExchangeRaw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

inline std::string ReplyBody(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

/// Options that start the copy `program` in `folder` as the launcher does.
inline ProcessOptions Headless(const std::filesystem::path& program,
                               const std::filesystem::path& folder, const char* output) {
  return Launcher::Current().Options(program, folder, output);
}

/// The marker that opens every log entry's text, as the program writes it
/// (the Windows program in its ANSI code page).
inline std::string LogMarker() { return Launcher::Current().LogText(kErrorLogMarker); }

class RelayFixture : public ::testing::Test {
 protected:
  /// Skips unless the test can own 127.0.0.1:800 and the default upstream.
  void SkipOutsideTheNamespace() {
    if (std::string(LUMETRA_UPSTREAM_BASE) != "http://127.0.0.1")
      GTEST_SKIP() << "built for another upstream: " << LUMETRA_UPSTREAM_BASE;
    if (!PortRefuses("127.0.0.1", kRelayPort))
      GTEST_SKIP() << "127.0.0.1:800 is taken: run through ctest (private network namespace)";
  }

  /// Skips as SkipOutsideTheNamespace does, then stands in for the upstream
  /// on 127.0.0.1:80 (upstream_). Skips where the port needs a right the test
  /// lacks; fails where another process holds it (the message names it):
  /// inside the test's own namespace that is a leftover, not a setting.
  void StandInForTheUpstream() {
    SkipOutsideTheNamespace();
    if (IsSkipped()) return;
    try {
      upstream_ = std::make_unique<FakeUpstream>(80);
    } catch (const std::system_error& error) {
      if (error.code() == std::errc::address_in_use) FAIL() << "cannot stand in for the upstream: " << error.what();
      GTEST_SKIP() << "cannot stand in for the upstream on port 80 (" << error.what()
                   << "): run through ctest as root";
    }
  }

  /// Starts the copy and waits until it answers; `adjust` may change how.
  void StartRelay(const std::function<void(ProcessOptions&)>& adjust = {}) {
    program_ = folder_.CopyIn(Launcher::Current().Executable());
    ProcessOptions options = Headless(program_, folder_.Path(), "stderr.txt");
    if (adjust) adjust(options);
    relay_ = std::make_unique<ChildProcess>(options);
    ASSERT_TRUE(WaitForPort("127.0.0.1", kRelayPort, std::chrono::seconds(60), relay_.get()))
        << "the relay did not come up: " << ReadFileText(folder_.Path() / "stderr.txt");
  }

  /// Ends the relay as its user would and returns its exit code (-1 if it keeps running).
  int Terminate() {
    Launcher::Current().Stop(program_, {relay_->Pid()});
    return relay_->WaitForExit(std::chrono::seconds(30)).value_or(-1);
  }

  /// Polls `target` until the reply is something other than "wait".
  static std::string PollUntilServed(const std::string& target) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string reply;
    do {
      reply = GetRaw(target);
    } while (ReplyBody(reply) == "wait" && std::chrono::steady_clock::now() < deadline);
    return reply;
  }

  std::string LogText() const { return ReadFileText(folder_.Path() / "log.txt"); }
  /// The entries in log.txt, each opened by LogMarker().
  size_t LogEntries() const {
    const std::string log = LogText();
    const std::string marker = LogMarker();
    size_t entries = 0;
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) ++entries;
    return entries;
  }

  TempFolder folder_{"lumetra-e2e"};
  std::unique_ptr<FakeUpstream> upstream_;  // made by StandInForTheUpstream
  std::filesystem::path program_;
  std::unique_ptr<ChildProcess> relay_;
};

/// For tests in which the relay relaunches itself: the test is the copies'
/// subreaper, so copies whose parent has ended are orphaned to it and their
/// exit codes can be read; every copy still running is ended afterwards.
class RestartingRelayFixture : public RelayFixture {
 protected:
  /// Call first in SetUp; skips outside the namespace.
  void BecomeSubreaper() {
    SkipOutsideTheNamespace();
    if (IsSkipped()) return;
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  void TearDown() override {
    // Until none is left: a copy may be launching the next one meanwhile.
    for (auto copies = CopiesRunning(); !copies.empty(); copies = CopiesRunning()) {
      Launcher::Current().Stop(program_, copies);
      for (pid_t copy : copies) EXPECT_EQ(Reap(copy), 0);
    }
  }

  /// Waits for the end of `copy`, which is our child or was orphaned to us.
  static std::optional<int> Reap(pid_t copy) {
    int status = 0;
    if (waitpid(copy, &status, 0) != copy) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  /// The running copies of the program, also relaunched ones.
  std::vector<pid_t> CopiesRunning() const { return Launcher::Current().CopiesRunning(program_); }

  /// After a failure: the copy that replaced `old_copy`, once it answers a
  /// poll. A port that merely takes a connection could still be the old
  /// copy's listener on its way out (Wine closes a dead process's sockets a
  /// moment later), with the fresh copy not bound yet.
  std::optional<pid_t> WaitForFreshCopy(pid_t old_copy) const {
    using namespace std::chrono_literals;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(10ms)) {
      const auto running = CopiesRunning();
      if (running.size() == 1 && running[0] != old_copy && !PortRefuses("127.0.0.1", kRelayPort) && AnswersAPoll())
        return running[0];
    }
    return std::nullopt;
  }

  /// Whether the relay on port 800 answers a poll without a query (which
  /// queues nothing) with its empty reply.
  static bool AnswersAPoll() {
    try {
      return GetRaw("/d") == "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    } catch (const std::exception&) {
      return false;
    }
  }
};

}  // namespace lumetra::testing
