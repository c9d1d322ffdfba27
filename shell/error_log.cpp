#include "shell/error_log.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "net/charset.hpp"
#include "net/charset_posix.hpp"
#include "shell/file_descriptor.hpp"
#include "shell_common/patient_attempt.hpp"
#include "shell_common/texts.hpp"

namespace lumetra {

namespace {

constexpr std::string_view kMarker = texts::kErrorLogMarker;
constexpr std::string_view kLineEnd = "\r\n";
// What glibc calls plain ASCII, the character set of the C and POSIX locales.
constexpr std::string_view kAsciiCodeset = "ANSI_X3.4-1968";

// The character set of the current LC_CTYPE locale.
std::string_view LocaleCodeset() { return nl_langinfo(CODESET); }

// True for the character sets the log keeps as UTF-8: UTF-8 itself, and ASCII,
// which could not hold the Cyrillic marker.
bool KeepsUtf8(std::string_view codeset) { return codeset == "UTF-8" || codeset == kAsciiCodeset; }

// `utf8` in the character set of the current locale, each character the set
// cannot hold as "?".
std::string EncodeForLocale(std::string_view utf8) {
  const std::string codeset(LocaleCodeset());
  if (KeepsUtf8(codeset)) return std::string(utf8);
  return net::EncodeFromUtf8(utf8, codeset);
}

// The time stamp as strftime gives it, in the current locale's character set.
std::string FormatTimeStamp(const std::tm& when) {
  char text[128];
  size_t length = std::strftime(text, sizeof text, "%x", &when);
  if (when.tm_hour != 0 || when.tm_min != 0 || when.tm_sec != 0) {
    text[length++] = ' ';
    length += std::strftime(text + length, sizeof text - length, "%X", &when);
  }
  return std::string(text, length);
}

}  // namespace

std::string FormatLogEntry(const std::tm& when, const std::string& message) {
  std::string stamp = FormatTimeStamp(when);
  // Date and time names of a locale such as ko_KR.EUC-KR come in its own set.
  const std::string_view codeset = LocaleCodeset();
  if (!KeepsUtf8(codeset)) stamp = net::DecodeToUtf8(stamp, codeset);
  std::string entry;
  entry.reserve(stamp.size() + kMarker.size() + message.size() + kLineEnd.size());
  return entry.append(stamp).append(kMarker).append(message).append(kLineEnd);
}

LogEntryOutcome WriteErrorLog(const std::string& log_path, const std::string& message) {
  const auto system_reason = [] { return std::generic_category().message(errno); };
  // Appending only: start-up creates the file, and a log that went missing
  // since is not brought back here. O_NONBLOCK keeps a FIFO put in its place
  // from holding us up; a regular file ignores it.
  const FileDescriptor file(
      ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return LogEntryOutcome::Lost(system_reason());
  // Readers may look in while we write, other writers may not. Anyone who
  // can read log.txt can also lock it, so a lock held past a short wait must
  // not cost the entry: it is appended anyway, in one write with O_APPEND,
  // so it cannot land inside another writer's append either.
  (void)AttemptUntil(std::chrono::steady_clock::now() + kLogFileWait,
                     [&file] { return ::flock(file.get(), LOCK_EX | LOCK_NB) == 0; });

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return LogEntryOutcome::Lost("the local time is unknown");
  const std::string bytes = EncodeForLocale(FormatLogEntry(local, message));
  // One write, so that a reader never sees half an entry. The lock goes with
  // the descriptor when it is closed.
  const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
  if (written < 0) return LogEntryOutcome::Lost(system_reason());
  if (written != static_cast<ssize_t>(bytes.size())) {
    // A disk that filled up part way: the torn entry goes again, so that the
    // next one starts on a line of its own. The append left the offset just
    // past our bytes, wherever others appended before them.
    const off_t end = ::lseek(file.get(), 0, SEEK_CUR);
    if (end >= written) (void)::ftruncate(file.get(), end - written);
    return LogEntryOutcome::Lost(std::to_string(written) + " of " + std::to_string(bytes.size()) + " bytes written");
  }
  return LogEntryOutcome::Written();
}

}  // namespace lumetra
