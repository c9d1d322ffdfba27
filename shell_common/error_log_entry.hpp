#pragma once
// One error log entry, the same on every platform: its text, and how it is
// appended to log.txt. The platforms supply what only they can: the local
// time in the user's own words, the character set the file is kept in, and
// the calls on the file itself (ErrorLogFile, EntryWording).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell_common/log_entry_outcome.hpp"

namespace lumetra {

/// The moment of a failure as the entry shows it.
struct EntryStamp {
  std::string date;  ///< the day in the user's short date form (UTF-8)
  std::string time;  ///< the time of day in the user's form (UTF-8)
  int hour = 0;      ///< the time of day itself: at 00:00:00 the entry gives the date alone
  int minute = 0;
  int second = 0;
};

/// "<date>[ <time>]Код ошибки-<message>\r\n" in UTF-8: the time is left out
/// at 00:00:00, and `message` goes in as it is, line ends and all.
std::string FormatErrorLogEntry(const EntryStamp& when, std::string_view message);

/// What one step on log.txt came to.
enum class FileStep {
  kDone,
  kHeld,    ///< someone else holds the file for now: worth asking again until the wait is over
  kFailed,  ///< the system refuses: asking again would not help
};

struct FileWrite {
  FileStep step = FileStep::kFailed;
  std::size_t written = 0;  ///< bytes the system took, when done
};

/// The calls on log.txt that AppendErrorLogEntry makes, in this order: take
/// it, alone or beside a holder who outstays the wait; one write; take back
/// what a short write left.
class ErrorLogFile {
 public:
  virtual ~ErrorLogFile() = default;
  /// Takes the existing file for appending, never creating it, with other
  /// writers kept out; kHeld while someone else keeps us out.
  virtual FileStep TakeAlone() = 0;
  /// After the wait: takes it beside the holder, where the system allows it.
  virtual FileStep TakeBesideHolder() = 0;
  /// Appends `bytes` in one write; kHeld while a lock on the file's end holds it up.
  virtual FileWrite Append(std::string_view bytes) = 0;
  /// Takes back the `written` bytes of a short write, where the file allows it.
  virtual void TakeBack(std::size_t written) = 0;
  /// The system's words (UTF-8) for the failed step.
  virtual std::string FailureReason() const = 0;
};

/// The platform's words for an entry.
class EntryWording {
 public:
  virtual ~EntryWording() = default;
  /// The local time now; nullopt when the system cannot tell it.
  virtual std::optional<EntryStamp> StampNow() const = 0;
  /// `entry` (UTF-8) in the character set log.txt is kept in.
  virtual std::string Encode(std::string_view entry) const = 0;
};

/// Appends the entry of `message` for a failure now. A holder is waited for
/// until `deadline`, once for the take and the write together; then the entry
/// is written beside it where the system allows, or lost. A lost entry comes
/// back with the reason: the system's words, or "N of M bytes written" for a
/// short write, whose bytes are taken back.
LogEntryOutcome AppendErrorLogEntry(ErrorLogFile& file, const EntryWording& wording, std::string_view message,
                                    std::chrono::steady_clock::time_point deadline);

/// The same, waiting kLogFileWait (shell_common/patient_attempt.hpp) from now.
LogEntryOutcome AppendErrorLogEntry(ErrorLogFile& file, const EntryWording& wording, std::string_view message);

}  // namespace lumetra
