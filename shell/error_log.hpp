#pragma once
// The error log: one entry per failed download, appended to log.txt next to
// the executable. The file is created empty at start-up; what it holds is
// never cut, only a torn entry of our own is taken back.

#include <ctime>
#include <string>

#include "shell_common/log_entry_outcome.hpp"

namespace lumetra {

/// Appends the entry for a failure now, in the locale's character set, to the
/// existing file at `log_path` (AppendErrorLogEntry,
/// shell_common/error_log_entry.hpp): it asks for an exclusive flock for up
/// to kLogFileWait, then writes anyway, so a lock held longer delays the entry
/// but never costs it. Never creates the file. Says why when the entry could
/// not be written.
LogEntryOutcome WriteErrorLog(const std::string& log_path, const std::string& message);

/// The entry's text (UTF-8, FormatErrorLogEntry) for a failure at local time
/// `when`, its date (%x) and time (%X) in the current locale.
std::string FormatLogEntry(const std::tm& when, const std::string& message);

}  // namespace lumetra
