#pragma once
// The error log on Windows: one entry per failed download, appended to
// log.txt beside the program, in the ANSI code page.

#include <windows.h>

#include <string>

#include "shell_common/log_entry_outcome.hpp"

namespace lumetra::win {

/// The entry (FormatErrorLogEntry, shell_common/error_log_entry.hpp) for a
/// failure at local time `when`: its short date and its time in the user's
/// regional settings. `message` is UTF-8.
std::wstring FormatLogEntry(const SYSTEMTIME& when, const std::string& message);

/// Appends the entry for a failure now to the existing file at `log_path`
/// (AppendErrorLogEntry). Others may read it meanwhile; one who keeps writers
/// out, by the open or by a lock on the file's end, is waited for up to
/// kLogFileWait in all. Then the entry goes in beside a holder who lets others
/// write, and is lost beside one who does not. Never creates the file. Says
/// why when the entry could not be written.
LogEntryOutcome WriteErrorLog(const std::wstring& log_path, const std::string& message);

}  // namespace lumetra::win
