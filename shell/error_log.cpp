#include "shell/error_log.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "net/charset.hpp"

namespace lumetra {

namespace {

constexpr std::string_view kMarker = "Код ошибки-";
constexpr std::string_view kLineEnd = "\r\n";
// What glibc calls plain ASCII, the character set of the C and POSIX locales.
constexpr std::string_view kAsciiCodeset = "ANSI_X3.4-1968";

// The character set of the current LC_CTYPE locale.
std::string_view LocaleCodeset() { return nl_langinfo(CODESET); }

// True for the character sets the log keeps as UTF-8: UTF-8 itself, and ASCII,
// which could not hold the Cyrillic marker.
bool KeepsUtf8(std::string_view codeset) { return codeset == "UTF-8" || codeset == kAsciiCodeset; }

// Owns one iconv conversion descriptor.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// The number of bytes of the UTF-8 sequence at the start of `text`, or 1 when
// no well-formed sequence starts there, so that one "?" stands for it.
size_t Utf8SequenceLength(std::string_view text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// `utf8` in the character set of the current locale, each character the set
// cannot hold as "?". Without //TRANSLIT, iconv stops at such a character with
// EILSEQ; we put "?" in its place and go on after it.
std::string EncodeForLocale(std::string_view utf8) {
  const std::string codeset(LocaleCodeset());
  if (KeepsUtf8(codeset)) return std::string(utf8);
  Converter converter(codeset.c_str(), "UTF-8");
  if (!converter.ok()) return std::string(utf8);  // a set iconv cannot write

  std::string bytes;
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char chunk[256];
  while (in_left > 0) {
    char* out = chunk;
    size_t out_left = sizeof chunk;
    const size_t result = iconv(converter.get(), &in, &in_left, &out, &out_left);
    const int error = errno;
    bytes.append(chunk, static_cast<size_t>(out - chunk));
    if (result != static_cast<size_t>(-1) || error == E2BIG) continue;
    // EILSEQ (a character the set lacks) or EINVAL (a sequence cut off at the end).
    const size_t skip = Utf8SequenceLength(std::string_view(in, in_left));
    bytes += '?';
    in += skip;
    in_left -= skip;
  }
  // Sets with shift states (ISO-2022 and kin) end in their initial state.
  char* out = chunk;
  size_t out_left = sizeof chunk;
  if (iconv(converter.get(), nullptr, nullptr, &out, &out_left) != static_cast<size_t>(-1)) {
    bytes.append(chunk, static_cast<size_t>(out - chunk));
  }
  return bytes;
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

// Owns one open file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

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

bool WriteErrorLog(const std::string& log_path, const std::string& message) {
  // Appending only: start-up creates the file, and a log that went missing
  // since is not brought back here. O_NONBLOCK keeps a FIFO put in its place
  // from holding us up; a regular file ignores it.
  const FileDescriptor file(
      ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return false;
  // Readers may look in while we write, other writers may not. Another writer
  // holding the lock costs this entry rather than a wait that could last for
  // ever while the failing download still holds DownloadLock.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return false;
  const std::string bytes = EncodeForLocale(FormatLogEntry(local, message));
  // One write, so that a reader never sees half an entry. The lock goes with
  // the descriptor when it is closed.
  const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
  return written == static_cast<ssize_t>(bytes.size());
}

}  // namespace lumetra
