#include "shell_win/error_log.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "net/charset_windows.hpp"
#include "shell_win/program_files.hpp"

namespace lumetra::win {
namespace {

// What the user's regional settings make of the entry: ctest runs this
// program once under each locale of the table.
struct LocaleCase {
  UINT ansi_code_page;
  std::wstring stamp;           // 15 December 2026, 09:05:07
  std::wstring midnight_stamp;  // the same day at 00:00:00
  std::string marker_bytes;     // "Код ошибки-" in the ANSI code page
};

const LocaleCase kLocales[] = {
    {1251, L"15.12.2026 09:05:07", L"15.12.2026", "\xCA\xEE\xE4 \xEE\xF8\xE8\xE1\xEA\xE8-"},
    {1252, L"12/15/2026 9:05:07 AM", L"12/15/2026", "??? ??????" "-"},  // apart: no trigraph
};

// ctest names the code page the locale it sets up must give.
const LocaleCase& CurrentLocale() {
  if (const char* expected = std::getenv("LUMETRA_EXPECTED_ACP")) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
  }
  for (const LocaleCase& c : kLocales) {
    if (c.ansi_code_page == GetACP()) return c;
  }
  ADD_FAILURE() << "no expectations for ANSI code page " << GetACP();
  return kLocales[0];
}

SYSTEMTIME Moment(WORD hour, WORD minute, WORD second) {
  SYSTEMTIME when{};
  when.wYear = 2026;
  when.wMonth = 12;
  when.wDay = 15;
  when.wDayOfWeek = 2;
  when.wHour = hour;
  when.wMinute = minute;
  when.wSecond = second;
  return when;
}

TEST(WinErrorLogTest, EntryTakesTheRegionalDateAndTime) {
  const LocaleCase& locale = CurrentLocale();
  EXPECT_EQ(FormatLogEntry(Moment(9, 5, 7), "Socket Error # 10061\r\nConnection refused."),
            locale.stamp + L"Код ошибки-Socket Error # 10061\r\nConnection refused.\r\n");
  EXPECT_EQ(FormatLogEntry(Moment(0, 0, 0), "x"), locale.midnight_stamp + L"Код ошибки-x\r\n");
  EXPECT_EQ(FormatLogEntry(Moment(0, 0, 1), "x"), locale.midnight_stamp + L" " +
                                                      (locale.ansi_code_page == 1251 ? L"00:00:01" : L"12:00:01 AM") +
                                                      L"Код ошибки-x\r\n");
}

TEST(WinErrorLogTest, TextIsWrittenInTheAnsiCodePage) {
  const LocaleCase& locale = CurrentLocale();
  EXPECT_EQ(net::EncodeForAnsiCodePage(L"Код ошибки-"), locale.marker_bytes);
  EXPECT_EQ(net::EncodeForAnsiCodePage(L"Socket Error # 10061\r\n"), "Socket Error # 10061\r\n");
}

class WinLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("lumetra-log-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "log.txt").wstring();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Contents() {
    std::ifstream file(std::filesystem::path(path_), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  std::filesystem::path folder_;
  std::wstring path_;
};

TEST_F(WinLogFileTest, EntriesAreAppendedToTheFileStartUpCreated) {
  const LogEntryOutcome lost = WriteErrorLog(path_, "lost");  // never creates the file
  EXPECT_FALSE(lost);
  EXPECT_FALSE(lost.reason.empty()) << "Windows' words for a missing file";
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(CreateLogFileIfMissing(path_), std::nullopt);
  ASSERT_TRUE(WriteErrorLog(path_, "first"));
  EXPECT_EQ(CreateLogFileIfMissing(path_), std::nullopt);  // an existing log is kept as it is
  ASSERT_TRUE(WriteErrorLog(path_, "second"));
  const std::string log = Contents();
  const std::string marker = CurrentLocale().marker_bytes;
  EXPECT_NE(log.find(marker + "first\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(marker + "second\r\n"), std::string::npos) << log;
  EXPECT_LT(log.find("first"), log.find("second"));
}

// Whoever holds log.txt open: a reader costs nothing; a writer that lets
// others write too delays the entry a moment, then it goes in beside it; a
// holder that lets no one else write costs the entry (Windows refuses the
// open whatever we ask).
TEST_F(WinLogFileTest, AHolderDelaysTheEntryAndOnlyOneSharingNoWritingCostsIt) {
  const struct {
    const char* name;
    DWORD access;
    DWORD share;
    bool written;
  } cases[] = {
      {"a reader sharing writes", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"a writer sharing writes", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"a reader sharing only reads", GENERIC_READ, FILE_SHARE_READ, false},
  };
  ASSERT_EQ(CreateLogFileIfMissing(path_), std::nullopt);
  for (const auto& c : cases) {
    const HANDLE holder = CreateFileW(path_.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(WriteErrorLog(path_, c.name).written, c.written) << c.name;
    CloseHandle(holder);
    EXPECT_EQ(Contents().find(c.name) != std::string::npos, c.written) << c.name;
  }
}

TEST_F(WinLogFileTest, FolderThatCannotHoldTheLogGivesTheSystemsReason) {
  const auto failure = CreateLogFileIfMissing((folder_ / "missing" / "log.txt").wstring());
  ASSERT_TRUE(failure.has_value());
  EXPECT_FALSE(failure->empty());
}

}  // namespace
}  // namespace lumetra::win
