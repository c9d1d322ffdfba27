// The relay's core without Qt, for telling the program's own costs from the
// window's: the relay as the programs compose it (lumetra::Relay), with a
// plain thread in the UI thread's place and a window that draws nothing.
//   relay_core PORT UPSTREAM_BASE [IO_THREADS]
// Runs until SIGINT or SIGTERM. A failed download ends it with status 3
// (where the program would write its log and restart).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "broker/relay.hpp"
#include "support/test_ui_thread.hpp"

namespace {

// Every display step still runs on the UI thread, and does nothing there.
class BlankStatusView : public lumetra::StatusView {
 public:
  void ShowServerStatus() override {}
  void ShowActiveDownloads(int) override {}
  void ShowBufferCount(int) override {}
  void ChangePendingQueue(const lumetra::QueueLinesChange&) override {}
};

// The entry the program would log goes to stderr, and the run ends there.
class ExitOnFailure : public lumetra::FailureHandling {
 public:
  void WriteErrorLog(const std::string& entry) override {
    std::fprintf(stderr, "download failed: %s\n", entry.c_str());
  }
  void Restart() override { std::_Exit(3); }
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: relay_core PORT UPSTREAM_BASE [IO_THREADS]\n");
    return 2;
  }
  // Blocked before any thread starts, so only sigwait below sees them.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  lumetra::testing::TestUiThread ui;  // the tests' stand-in: one thread running steps in order
  BlankStatusView view;
  lumetra::RelayConfig config;
  config.address = "127.0.0.1";
  config.port = static_cast<uint16_t>(std::stoi(argv[1]));
  config.upstream_base = argv[2];
  config.io_threads = argc == 4 ? std::stoi(argv[3]) : 2;
  ExitOnFailure failure;
  lumetra::Relay relay(std::move(config), ui, view, failure);
  relay.Start();

  int signal_number = 0;
  sigwait(&ending, &signal_number);
  relay.StopServer();
  // Workers may still wait or fetch; like the program, end without waiting.
  std::fflush(nullptr);
  std::_Exit(0);
}
