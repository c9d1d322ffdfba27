#include "shell/error_log.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "net/charset.hpp"
#include "net/charset_posix.hpp"
#include "shell/file_descriptor.hpp"
#include "shell_common/error_log_entry.hpp"

namespace lumetra {

namespace {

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

// The moment as strftime words it in the current locale, in UTF-8: date and
// time names of a locale such as ko_KR.EUC-KR come in its own set.
EntryStamp StampOf(const std::tm& when) {
  // Date, space and time share one stamp of at most 127 bytes.
  char text[128];
  const size_t date_length = std::strftime(text, sizeof text, "%x", &when);
  std::string date(text, date_length);
  const size_t time_length = std::strftime(text, sizeof text - date_length - 1, "%X", &when);
  std::string time(text, time_length);
  const std::string_view codeset = LocaleCodeset();
  if (!KeepsUtf8(codeset)) {
    date = net::DecodeToUtf8(date, codeset);
    time = net::DecodeToUtf8(time, codeset);
  }
  return {std::move(date), std::move(time), when.tm_hour, when.tm_min, when.tm_sec};
}

// The local time now, and the entry in the locale's character set.
class LocaleWording final : public EntryWording {
 public:
  std::optional<EntryStamp> StampNow() const override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return std::nullopt;
    return StampOf(local);
  }
  std::string Encode(std::string_view entry) const override { return EncodeForLocale(entry); }
};

// log.txt through a descriptor opened to append, under flock.
class AppendedFile final : public ErrorLogFile {
 public:
  explicit AppendedFile(const std::string& path) : path_(path) {}

  FileStep TakeAlone() override {
    if (!file_.IsOpen()) {
      // O_NONBLOCK keeps a FIFO put in its place from holding us up; a
      // regular file ignores it.
      file_.Reset(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      if (!file_.IsOpen()) return Failed();
    }
    // Readers may look in while we write, other writers may not. The lock
    // goes with the descriptor when it is closed.
    return ::flock(file_.get(), LOCK_EX | LOCK_NB) == 0 ? FileStep::kDone : FileStep::kHeld;
  }
  // Open already; an O_APPEND write cannot land inside another writer's append.
  FileStep TakeBesideHolder() override { return FileStep::kDone; }

  FileWrite Append(std::string_view bytes) override {
    const ssize_t written = ::write(file_.get(), bytes.data(), bytes.size());
    if (written < 0) return {Failed(), 0};
    return {FileStep::kDone, static_cast<size_t>(written)};
  }
  void TakeBack(size_t written) override {
    // The append left the offset just past our bytes, wherever others
    // appended before them.
    const off_t end = ::lseek(file_.get(), 0, SEEK_CUR);
    const off_t torn = static_cast<off_t>(written);
    if (end >= torn) (void)::ftruncate(file_.get(), end - torn);
  }
  std::string FailureReason() const override { return std::generic_category().message(error_); }

 private:
  FileStep Failed() {
    error_ = errno;
    return FileStep::kFailed;
  }

  const std::string path_;
  FileDescriptor file_;
  int error_ = 0;
};

}  // namespace

std::string FormatLogEntry(const std::tm& when, const std::string& message) {
  return FormatErrorLogEntry(StampOf(when), message);
}

LogEntryOutcome WriteErrorLog(const std::string& log_path, const std::string& message) {
  AppendedFile file(log_path);
  return AppendErrorLogEntry(file, LocaleWording(), message);
}

}  // namespace lumetra
