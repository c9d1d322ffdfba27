#pragma once
// The error log on Windows: one entry per failed download, appended to
// log.txt beside the program, in the ANSI code page.

#include <windows.h>

#include <string>

#include "shell_common/log_entry_outcome.hpp"

namespace lumetra::win {

/// "<short date>[ <long time>]Код ошибки-<message>\r\n" in the user's
/// regional settings; the date alone at 00:00:00. `message` is UTF-8.
std::wstring FormatLogEntry(const SYSTEMTIME& when, const std::string& message);

/// Appends the entry for a failure now to the existing file at `log_path`,
/// which others may read but not write meanwhile. Never creates the file.
/// Says why when the entry could not be written.
LogEntryOutcome WriteErrorLog(const std::wstring& log_path, const std::string& message);

}  // namespace lumetra::win
