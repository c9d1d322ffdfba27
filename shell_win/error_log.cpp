#include "shell_win/error_log.hpp"

#include "net/charset_windows.hpp"
#include "shell_common/patient_attempt.hpp"
#include "shell_common/texts.hpp"
#include "shell_win/program_files.hpp"

namespace lumetra::win {

namespace {

constexpr wchar_t kLineEnd[] = L"\r\n";

// Owns one file handle.
class File {
 public:
  explicit File(HANDLE handle) : handle_(handle) {}
  ~File() {
    if (ok()) CloseHandle(handle_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::wstring Formatted(int(WINAPI* format)(LCID, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int), DWORD flags,
                       const SYSTEMTIME& when) {
  wchar_t text[128];
  const int length = format(LOCALE_USER_DEFAULT, flags, &when, nullptr, text, 128);
  return length > 0 ? std::wstring(text, static_cast<size_t>(length - 1)) : std::wstring();
}

}  // namespace

std::wstring FormatLogEntry(const SYSTEMTIME& when, const std::string& message) {
  std::wstring entry = Formatted(&GetDateFormatW, DATE_SHORTDATE, when);
  if (when.wHour != 0 || when.wMinute != 0 || when.wSecond != 0) {
    entry += L' ';
    entry += Formatted(&GetTimeFormatW, 0, when);
  }
  return entry.append(net::Widen(texts::kErrorLogMarker)).append(net::Widen(message)).append(kLineEnd);
}

LogEntryOutcome WriteErrorLog(const std::wstring& log_path, const std::string& message) {
  const auto lost = [](DWORD why) { return LogEntryOutcome::Lost(net::WideToUtf8(SystemErrorText(why))); };
  // Appending only: start-up creates the file, and a log that went missing
  // since is not brought back here. Readers may look in while we write,
  // other writers may not. Someone else holding the file open is waited for
  // a moment; then the entry goes in beside any writer that lets others
  // write too, as one append. Only a holder that shares no writing costs it.
  const auto open_log = [&log_path](DWORD share) {
    return CreateFileW(log_path.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  };
  // One wait for the open and the write together.
  const auto deadline = std::chrono::steady_clock::now() + kLogFileWait;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  (void)AttemptUntil(deadline, [&] {
    handle = open_log(FILE_SHARE_READ);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION;
  });
  if (error == ERROR_SHARING_VIOLATION) {
    handle = open_log(FILE_SHARE_READ | FILE_SHARE_WRITE);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  const File file(handle);
  if (!file.ok()) return lost(error);
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::string bytes = net::EncodeForAnsiCodePage(FormatLogEntry(now, message));
  // One write, so that a reader never sees half an entry. A byte-range lock
  // (LockFileEx) another program holds on the end is waited for likewise.
  bool done = false;
  DWORD written = 0;
  DWORD write_error = ERROR_SUCCESS;
  (void)AttemptUntil(deadline, [&] {
    const bool called = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    done = called && written == bytes.size();
    write_error = called ? ERROR_SUCCESS : GetLastError();  // a short write has no error of its own
    return called || write_error != ERROR_LOCK_VIOLATION;
  });
  if (done) return LogEntryOutcome::Written();
  if (write_error != ERROR_SUCCESS) return lost(write_error);
  return LogEntryOutcome::Lost(std::to_string(written) + " of " + std::to_string(bytes.size()) + " bytes written");
}

}  // namespace lumetra::win
