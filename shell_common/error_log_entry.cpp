#include "shell_common/error_log_entry.hpp"

#include "shell_common/patient_attempt.hpp"
#include "shell_common/texts.hpp"

namespace lumetra {

std::string FormatErrorLogEntry(const EntryStamp& when, std::string_view message) {
  std::string entry = when.date;
  if (when.hour != 0 || when.minute != 0 || when.second != 0) entry.append(" ").append(when.time);
  return entry.append(texts::kErrorLogMarker).append(message).append("\r\n");
}

LogEntryOutcome AppendErrorLogEntry(ErrorLogFile& file, const EntryWording& wording, std::string_view message,
                                    std::chrono::steady_clock::time_point deadline) {
  // Appending only: start-up creates the file, and a log that went missing
  // since is not brought back here. Anyone who can read log.txt can also
  // hold it, so a holder who outstays the wait must not cost the entry where
  // the system lets us write beside them: the entry is one append, which
  // cannot land inside another writer's.
  FileStep taken = FileStep::kHeld;
  (void)AttemptUntil(deadline, [&] {
    taken = file.TakeAlone();
    return taken != FileStep::kHeld;
  });
  if (taken == FileStep::kHeld) taken = file.TakeBesideHolder();
  if (taken != FileStep::kDone) return LogEntryOutcome::Lost(file.FailureReason());

  const std::optional<EntryStamp> now = wording.StampNow();
  if (!now) return LogEntryOutcome::Lost("the local time is unknown");
  const std::string bytes = wording.Encode(FormatErrorLogEntry(*now, message));
  // One write, so that a reader never sees half an entry. A lock on the
  // file's end is waited for within the same deadline: the failing download
  // holds DownloadLock all the while.
  FileWrite write;
  (void)AttemptUntil(deadline, [&] {
    write = file.Append(bytes);
    return write.step != FileStep::kHeld;
  });
  if (write.step != FileStep::kDone) return LogEntryOutcome::Lost(file.FailureReason());
  if (write.written != bytes.size()) {
    // A disk that filled up part way: the torn entry goes again, so that the
    // next one starts on a line of its own.
    file.TakeBack(write.written);
    return LogEntryOutcome::Lost(std::to_string(write.written) + " of " + std::to_string(bytes.size()) +
                                 " bytes written");
  }
  return LogEntryOutcome::Written();
}

LogEntryOutcome AppendErrorLogEntry(ErrorLogFile& file, const EntryWording& wording, std::string_view message) {
  return AppendErrorLogEntry(file, wording, message, std::chrono::steady_clock::now() + kLogFileWait);
}

}  // namespace lumetra
