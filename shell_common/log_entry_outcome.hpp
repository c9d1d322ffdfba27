#pragma once
// What became of one error log entry, and the line a program writes on
// standard error when one is lost (log.txt made read-only or a directory, the
// disk full). The program restarts as it would have: the entry is the only
// thing lost, and this line says so.

#include <string>
#include <utility>

namespace lumetra {

struct LogEntryOutcome {
  bool written = false;
  std::string reason;  ///< why it was not, in the system's words (UTF-8); empty when written

  static LogEntryOutcome Written() { return {true, {}}; }
  static LogEntryOutcome Lost(std::string reason) { return {false, std::move(reason)}; }
  explicit operator bool() const { return written; }
};

/// Says on standard error that an entry was lost, in one line:
/// "Quorvex Lumetra: an error log entry could not be written to <path>: <reason>".
/// Each shell's WriteErrorLog calls it; the restart goes on as always.
void SayLogEntryLost(const std::string& log_path, const std::string& reason);

}  // namespace lumetra
