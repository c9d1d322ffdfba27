#pragma once
// The error log: one entry per failed download, appended to log.txt next to
// the executable. The file is created empty at start-up and never truncated.

#include <ctime>
#include <string>

#include "shell_common/log_entry_outcome.hpp"

namespace lumetra {

/// Appends "<time stamp>Код ошибки-<message>\r\n" to the existing file at
/// `log_path`, holding an exclusive lock on it meanwhile. Never creates the
/// file. Says why when the entry could not be written.
LogEntryOutcome WriteErrorLog(const std::string& log_path, const std::string& message);

/// The entry's text (UTF-8) for a failure at local time `when`, formatted in
/// the current LC_TIME locale: the date, and the time when it is not 00:00:00.
std::string FormatLogEntry(const std::tm& when, const std::string& message);

}  // namespace lumetra
