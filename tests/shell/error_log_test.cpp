#include "shell/error_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/error_log_marker.hpp"

namespace lumetra {
namespace {

using namespace std::string_literals;

constexpr std::string_view kMarker = testing::kErrorLogMarker;

// Makes `name` the calling thread's locale while it lives.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : locale_(newlocale(LC_ALL_MASK, name, nullptr)) {
    if (locale_ != nullptr) previous_ = uselocale(locale_);
  }
  ~ScopedLocale() {
    if (locale_ == nullptr) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool installed() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t previous_ = nullptr;
};

// 3 March 2024 at the given local time.
std::tm At(int hour, int minute, int second) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 3;
  when.tm_wday = 0;
  when.tm_yday = 62;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return when;
}

struct EntryCase {
  const char* name;
  const char* locale;
  std::tm when;
  std::string message;
  std::string entry;
};

// Keeps the test names that ctest lists readable.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.locale; }

class LogEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LogEntryTest, IsStampMarkerMessageAndLineEnd) {
  const EntryCase& c = GetParam();
  const ScopedLocale locale(c.locale);
  if (!locale.installed()) GTEST_SKIP() << c.locale << " is not installed";
  EXPECT_EQ(FormatLogEntry(c.when, c.message), c.entry);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LogEntryTest,
    ::testing::Values(
        EntryCase{"TwentyFourHour", "de_DE.UTF-8", At(9, 5, 7), "HTTP/1.1 404 Not Found",
                  "03.03.2024 09:05:07Код ошибки-HTTP/1.1 404 Not Found\r\n"},
        EntryCase{"TwelveHourMorning", "en_US.UTF-8", At(9, 5, 7), "HTTP/1.1 502 Bad Gateway",
                  "03/03/2024 09:05:07 AMКод ошибки-HTTP/1.1 502 Bad Gateway\r\n"},
        EntryCase{"TwelveHourEveningSocketFailure", "en_US.UTF-8", At(21, 5, 7),
                  "Socket Error # 10061\r\nConnection refused.",
                  "03/03/2024 09:05:07 PMКод ошибки-Socket Error # 10061\r\nConnection refused.\r\n"},
        EntryCase{"CLocale", "C", At(23, 59, 59), "Socket Error # 10060\r\nConnection timed out.",
                  "03/03/24 23:59:59Код ошибки-Socket Error # 10060\r\nConnection timed out.\r\n"},
        EntryCase{"MidnightGivesTheDateAlone", "ru_RU.UTF-8", At(0, 0, 0), "HTTP/1.1 500 Internal Server Error",
                  "03.03.2024Код ошибки-HTTP/1.1 500 Internal Server Error\r\n"},
        EntryCase{"OneSecondAfterMidnight", "ru_RU.UTF-8", At(0, 0, 1), "HTTP/1.1 500 Internal Server Error",
                  "03.03.2024 00:00:01Код ошибки-HTTP/1.1 500 Internal Server Error\r\n"},
        EntryCase{"EmptyMessageEndsWithTheMarker", "de_DE.UTF-8", At(12, 0, 0), "",
                  "03.03.2024 12:00:00Код ошибки-\r\n"},
        // A look-up failure has no description: its second line is empty.
        EntryCase{"SocketFailureWithoutDescription", "de_DE.UTF-8", At(8, 30, 0), "Socket Error # 11004\r\n",
                  "03.03.2024 08:30:00Код ошибки-Socket Error # 11004\r\n\r\n"},
        // The locale's own words for date and time come back as UTF-8.
        EntryCase{"LocaleWordsInUtf8", "ko_KR.EUC-KR", At(9, 5, 7), "HTTP/1.1 404 Not Found",
                  "2024년 03월 03일 09시 05분 07초Код ошибки-HTTP/1.1 404 Not Found\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The time stamps FormatLogEntry gives for the seconds [first, last].
std::vector<std::string> StampsBetween(std::time_t first, std::time_t last) {
  std::vector<std::string> stamps;
  for (std::time_t t = first; t <= last; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    const std::string entry = FormatLogEntry(local, "");
    stamps.push_back(entry.substr(0, entry.size() - kMarker.size() - 2));
  }
  return stamps;
}

// A log file in a private temporary folder, removed with the folder.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "lumetra-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = (folder_ / "log.txt").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void Create(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Contents() const {
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(LogFileTest, AppendsOneEntryPerCallAfterWhatIsThere) {
  const ScopedLocale locale("C");
  const std::string earlier = "01/02/24 10:00:00\xD0\x9A-\r\nno line end\x00\xFF"s;
  Create(earlier);
  const std::vector<std::string> messages = {"HTTP/1.1 404 Not Found",
                                             "Socket Error # 10054\r\nConnection reset by peer."};
  const std::time_t first = std::time(nullptr);
  for (const std::string& message : messages) EXPECT_TRUE(WriteErrorLog(path_, message));
  const std::vector<std::string> stamps = StampsBetween(first, std::time(nullptr));

  const std::string text = Contents();
  ASSERT_EQ(text.compare(0, earlier.size(), earlier), 0) << "what was there is kept";
  size_t pos = earlier.size();
  for (const std::string& message : messages) {
    bool found = false;
    for (const std::string& stamp : stamps) {
      const std::string entry = stamp + std::string(kMarker) + message + "\r\n";
      if (text.compare(pos, entry.size(), entry) == 0) {
        pos += entry.size();
        found = true;
        break;
      }
    }
    ASSERT_TRUE(found) << "expected the entry of \"" << message << "\" at: " << text.substr(pos);
  }
  EXPECT_EQ(pos, text.size()) << "nothing else is written";
}

// Whoever may read log.txt may lock it too: a lock that is never given back
// holds the entry up for a moment, then it is appended anyway.
TEST_F(LogFileTest, LockedFileStillGetsTheEntryAndAMissingOneIsNotMade) {
  Create("kept\r\n");
  const int holder = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);  // another user has it, and keeps it
  EXPECT_TRUE(WriteErrorLog(path_, "HTTP/1.1 404 Not Found"));
  close(holder);
  const std::string text = Contents();
  EXPECT_TRUE(text.starts_with("kept\r\n")) << text;
  EXPECT_TRUE(text.ends_with("HTTP/1.1 404 Not Found\r\n")) << text;

  const std::string missing = (folder_ / "gone.txt").string();
  const LogEntryOutcome lost = WriteErrorLog(missing, "HTTP/1.1 404 Not Found");
  EXPECT_FALSE(lost);
  EXPECT_EQ(lost.reason, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(missing)) << "the log is never created here";
}

// A disk that fills up part way through an entry (here the file size limit,
// which cuts a write short the same way): the torn part is taken back, so
// the entry after it starts on a line of its own.
TEST_F(LogFileTest, EntryCutShortByAFullDiskIsTakenBack) {
  const ScopedLocale locale("C");
  Create("kept\r\n");
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = old_limit;
  full.rlim_cur = 6 + 20;  // room for 20 bytes of the entry
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  const LogEntryOutcome torn = WriteErrorLog(path_, "HTTP/1.1 404 Not Found");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(torn);
  EXPECT_TRUE(torn.reason.starts_with("20 of ")) << torn.reason;
  EXPECT_EQ(Contents(), "kept\r\n") << "the torn entry is taken back";

  EXPECT_TRUE(WriteErrorLog(path_, "Socket Error # 10061"));
  const std::string text = Contents();
  EXPECT_TRUE(text.starts_with("kept\r\n")) << text;
  EXPECT_TRUE(text.ends_with(std::string(kMarker) + "Socket Error # 10061\r\n")) << text;
  EXPECT_EQ(text.find(kMarker), text.rfind(kMarker)) << "one entry, whole: " << text;
}

struct CharsetCase {
  const char* name;
  const char* locale;
  std::string message;
  std::string tail;  // the file's bytes after the time stamp
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.locale; }

class LogCharsetTest : public LogFileTest, public ::testing::WithParamInterface<CharsetCase> {};

// The entry goes to the file in the locale's character set, "?" for what the
// set cannot hold; the C locale writes UTF-8 so that the marker survives.
TEST_P(LogCharsetTest, EntryIsWrittenInTheLocaleCharacterSet) {
  const CharsetCase& c = GetParam();
  const ScopedLocale locale(c.locale);
  if (!locale.installed()) GTEST_SKIP() << c.locale << " is not installed";
  Create("");
  const std::time_t first = std::time(nullptr);
  ASSERT_TRUE(WriteErrorLog(path_, c.message));
  const std::vector<std::string> stamps = StampsBetween(first, std::time(nullptr));

  const std::string text = Contents();
  ASSERT_GE(text.size(), c.tail.size());
  EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail);
  // These locales write their stamps in ASCII, the same bytes in UTF-8.
  EXPECT_NE(std::find(stamps.begin(), stamps.end(), text.substr(0, text.size() - c.tail.size())),
            stamps.end())
      << text;
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, LogCharsetTest,
    ::testing::Values(
        CharsetCase{"CLocaleWritesUtf8", "C", "Grüße", "Код ошибки-Grüße\r\n"},
        CharsetCase{"Utf8", "ru_RU.UTF-8", "Сбой", "Код ошибки-Сбой\r\n"},
        CharsetCase{"Latin1LosesTheCyrillic", "de_DE.ISO-8859-1", "Grüße – 10061",
                    "\?\?\? \?\?\?\?\?\?-Gr\xFC\xDF\x65 \? 10061\r\n"},
        CharsetCase{"Koi8rKeepsTheCyrillic", "ru_RU.KOI8-R", "Сбой ü\r\nok",
                    "\xEB\xCF\xC4 \xCF\xDB\xC9\xC2\xCB\xC9-\xF3\xC2\xCF\xCA ?\r\nok\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumetra
