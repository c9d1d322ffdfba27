#pragma once
// The program's own file and the log beside it.

#include <optional>
#include <string>

namespace lumetra::win {

/// The running program's full path.
std::wstring OwnPath();
/// log.txt in the program's folder.
std::wstring LogFilePath();
/// What Windows says of `error` (a GetLastError value), without the line end;
/// "Error <n>" when it has nothing to say.
std::wstring SystemErrorText(unsigned long error);
/// Creates an empty log file unless one exists. Returns the error text
/// ("File access denied" when access is refused) when it cannot.
std::optional<std::wstring> CreateLogFileIfMissing(const std::wstring& path);

}  // namespace lumetra::win
