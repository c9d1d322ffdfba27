#include "shell_win/error_log.hpp"

#include <optional>
#include <string_view>

#include "net/charset_windows.hpp"
#include "shell_common/error_log_entry.hpp"
#include "shell_win/program_files.hpp"

namespace lumetra::win {

namespace {

std::wstring Formatted(int(WINAPI* format)(LCID, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int), DWORD flags,
                       const SYSTEMTIME& when) {
  wchar_t text[128];
  const int length = format(LOCALE_USER_DEFAULT, flags, &when, nullptr, text, 128);
  return length > 0 ? std::wstring(text, static_cast<size_t>(length - 1)) : std::wstring();
}

// The moment in the user's regional settings.
EntryStamp StampOf(const SYSTEMTIME& when) {
  return {net::WideToUtf8(Formatted(&GetDateFormatW, DATE_SHORTDATE, when)),
          net::WideToUtf8(Formatted(&GetTimeFormatW, 0, when)), when.wHour, when.wMinute, when.wSecond};
}

// The local time now, and the entry in the ANSI code page.
class RegionalWording final : public EntryWording {
 public:
  std::optional<EntryStamp> StampNow() const override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return StampOf(now);
  }
  std::string Encode(std::string_view entry) const override {
    return net::EncodeForAnsiCodePage(net::Widen(entry));
  }
};

// log.txt through a handle opened to append. Readers may look in while we
// write, other writers may not, unless one of them outstays the wait.
class AppendHandle final : public ErrorLogFile {
 public:
  explicit AppendHandle(const std::wstring& path) : path_(path) {}
  ~AppendHandle() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  AppendHandle(const AppendHandle&) = delete;
  AppendHandle& operator=(const AppendHandle&) = delete;

  FileStep TakeAlone() override { return Open(FILE_SHARE_READ); }
  // Beside a holder that lets others write too. Windows refuses every open
  // beside one that shares no writing, and a byte-range lock that kept the
  // open out keeps this one out as well.
  FileStep TakeBesideHolder() override {
    if (error_ != ERROR_SHARING_VIOLATION) return FileStep::kFailed;
    return Open(FILE_SHARE_READ | FILE_SHARE_WRITE);
  }

  FileWrite Append(std::string_view bytes) override {
    DWORD written = 0;
    if (WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      return {FileStep::kDone, written};  // a short write has no error of its own
    }
    error_ = GetLastError();
    // A byte-range lock (LockFileEx) another program holds on the end.
    return {error_ == ERROR_LOCK_VIOLATION ? FileStep::kHeld : FileStep::kFailed, written};
  }
  // A handle that may only append (FILE_APPEND_DATA) cannot cut the file:
  // the torn bytes stay.
  void TakeBack(size_t) override {}
  std::string FailureReason() const override { return net::WideToUtf8(SystemErrorText(error_)); }

 private:
  FileStep Open(DWORD share) {
    handle_ = CreateFileW(path_.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) return FileStep::kDone;
    error_ = GetLastError();
    return error_ == ERROR_SHARING_VIOLATION || error_ == ERROR_LOCK_VIOLATION ? FileStep::kHeld : FileStep::kFailed;
  }

  const std::wstring path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace

std::wstring FormatLogEntry(const SYSTEMTIME& when, const std::string& message) {
  return net::Widen(FormatErrorLogEntry(StampOf(when), message));
}

LogEntryOutcome WriteErrorLog(const std::wstring& log_path, const std::string& message) {
  AppendHandle file(log_path);
  return AppendErrorLogEntry(file, RegionalWording(), message);
}

}  // namespace lumetra::win
