#pragma once
// A stand-in for the upstream data server whose replies a test can hold back:
// while held, a download stays in progress for as long as the test needs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumetra::testing {

class HeldUpstream {
 public:
  /// Listens on 127.0.0.1:`port` (0 = any free port) and serves one
  /// connection at a time, keeping it open between requests. Throws
  /// std::system_error when it cannot listen.
  explicit HeldUpstream(uint16_t port = 0);
  ~HeldUpstream();  // closes every socket and joins
  HeldUpstream(const HeldUpstream&) = delete;
  HeldUpstream& operator=(const HeldUpstream&) = delete;

  uint16_t Port() const { return port_; }
  /// "http://127.0.0.1", with ":<port>" unless the port is 80.
  std::string Base() const;

  /// From now on replies wait until Release().
  void Hold();
  /// Sends the replies held back, and the later ones at once.
  void Release();
  /// The reply to every request from now on: a status line (no line end) and a body.
  void SetReply(std::string status_line, std::string body);

  /// Waits until at least `count` requests have arrived.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout);
  /// The request lines received so far, e.g. "GET /d?x=1 HTTP/1.1".
  std::vector<std::string> RequestLines();

 private:
  void Serve();
  void ServeConnection(int connection);

  int listener_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_:
  bool held_ = false;
  bool stopping_ = false;
  std::string status_line_ = "HTTP/1.1 200 OK";
  std::string body_ = "*reply";
  std::vector<std::string> request_lines_;
  int connection_ = -1;  // the one being served, so that the end can wake it
  std::thread thread_;   // last: started once everything above exists
};

}  // namespace lumetra::testing
