// The relay's core without Qt, for telling the program's own costs from the
// window's: broker state, request handler, local server and download workers,
// with a plain thread in the UI thread's place and a window that draws nothing.
//   relay_core PORT UPSTREAM_BASE [IO_THREADS]
// Runs until SIGINT or SIGTERM. A failed download ends it with status 3
// (where the program would write its log and restart).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "broker/broker_state.hpp"
#include "broker/download_worker.hpp"
#include "broker/request_handler.hpp"
#include "broker/status_publisher.hpp"
#include "net/http_server.hpp"
#include "support/test_ui_thread.hpp"

namespace {

// Every display step still runs on the UI thread, and does nothing there.
class BlankStatusView : public lumetra::StatusView {
 public:
  void ShowServerStatus() override {}
  void ShowActiveDownloads(int) override {}
  void ShowBufferCount(int) override {}
  void ShowPendingQueue(const std::vector<std::string>&) override {}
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
  lumetra::BrokerState state;
  lumetra::StatusPublisher publisher(ui, view, state);
  lumetra::DownloadWorkers workers(state, ui, [](const std::string& message) {
    std::fprintf(stderr, "download failed: %s\n", message.c_str());
    std::_Exit(3);
  });
  lumetra::RequestHandler handler(state, argv[2], [&workers] { workers.StartWorker(); },
                                  [&publisher] { publisher.RequestServerStatus(); });
  lumetra::net::HttpServer server(
      [&handler](const lumetra::net::RequestInfo& request, lumetra::net::ResponseInfo& response) {
        handler.IdHTTPServer1CommandGet(request, response);
      },
      argc == 4 ? std::stoi(argv[3]) : 2);
  server.Start("127.0.0.1", static_cast<uint16_t>(std::stoi(argv[1])));

  int signal_number = 0;
  sigwait(&ending, &signal_number);
  server.Stop();
  // Workers may still wait or fetch; like the program, end without waiting.
  std::fflush(nullptr);
  std::_Exit(0);
}
