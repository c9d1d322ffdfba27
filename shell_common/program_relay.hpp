#pragma once
// The relay as both programs run it: made and started before the window
// system is opened, so that polls are answered and downloads run whatever a
// display does; the window attaches once it is built (LateWindow). A failed
// download takes its path from here, window or not: the entry in log.txt, a
// lost entry said on standard error, then the fresh copy, whose failure is
// shown in a box once the window is there.

#include "broker/failure_handling.hpp"
#include "broker/relay.hpp"
#include "shell_common/failure_back_end.hpp"
#include "shell_common/late_window.hpp"

namespace lumetra {

class ProgramRelay : private FailureHandling {
 public:
  /// Nothing runs yet. `files` outlives the relay. Failed downloads go to
  /// `failure_stand_in` instead when it is set (tests).
  ProgramRelay(RelayConfig config, FailureBackEnd& files, FailureHandling* failure_stand_in = nullptr);
  ProgramRelay(const ProgramRelay&) = delete;
  ProgramRelay& operator=(const ProgramRelay&) = delete;

  /// Empties the reply buffer, creates DownloadLock and switches the server
  /// on, then makes log.txt when it is missing, so that a download that fails
  /// before the window is there has its entry. Once only: called again, it
  /// tries again only after a failed bind, never after a failed download has
  /// switched the server off for the fresh copy. Throws net::BindError.
  void Start();
  /// Creates log.txt when it is missing; the reason when it cannot.
  std::optional<std::string> CreateLogFileIfMissing() { return files_.CreateLogFile(); }
  /// Where the window attaches.
  LateWindow& Window() { return window_; }
  Relay& relay() { return relay_; }

 private:
  // FailureHandling: on the failing worker's thread.
  void WriteErrorLog(const std::string& entry) override;
  void Restart() override;

  FailureBackEnd& files_;
  bool started_ = false;  // the thread that starts it only
  LateWindow window_;
  Relay relay_;  // last: switched off before what it calls goes
};

}  // namespace lumetra
