// log.txt at start-up, and where it lives.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/log_file.hpp"
#include "shell/program_paths.hpp"
#include "log_file_failures.hpp"
#include "support/process.hpp"

namespace lumetra::testing {
namespace {

namespace fs = std::filesystem;

class StartupLogTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for every test, so none of them can lean on a log.txt that
  // another one wrote.
  TempFolder folder_{"lumetra-log"};
};

TEST_F(StartupLogTest, MissingLogIsCreatedEmpty) {
  const fs::path log = folder_.Path() / "log.txt";
  EXPECT_EQ(CreateLogFileIfMissing(log.string()), std::nullopt);
  ASSERT_TRUE(fs::is_regular_file(log));
  EXPECT_EQ(fs::file_size(log), 0u);
  // Its owner's alone: another user who could open it could also lock it.
  EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StartupLogTest, ExistingLogIsLeftByteForByte) {
  const fs::path log = folder_.Path() / "log.txt";
  // CR LF line ends and bytes that are not valid UTF-8: reading the file as text and writing it
  // back could change them, and the comparison at the end would show it.
  const std::string entries = "01.02.2024Code-HTTP/1.1 404 Not Found\r\n\xC0\xE1\r\n";
  std::ofstream(log, std::ios::binary) << entries;
  // Wider than the owner-only mode a new log gets, so applying that mode to an existing file too
  // would lose others_read and fail below.
  fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(CreateLogFileIfMissing(log.string()), std::nullopt);
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::others_read, fs::perms::others_read) << "its mode stays";
  EXPECT_EQ(ReadFileText(log), entries);
}

TEST_F(StartupLogTest, FailuresGiveThePlatformsMessage) {
  for (const LogFileFailure& c : LogFileFailures(folder_.Path())) {
    SCOPED_TRACE(c.what);
    // The result is empty on success and holds the error text on failure, so a failed step neither
    // throws nor passes silently.
    EXPECT_EQ(CreateLogFileIfMissing(c.path), std::optional<std::string>(c.message));
    EXPECT_FALSE(fs::exists(c.path));
  }
}

TEST_F(StartupLogTest, LogLivesBesideTheRealProgramFile) {
  const fs::path real = folder_.Path() / "real";
  fs::create_directory(real);
  std::ofstream(real / "program") << "#!/bin/sh\n";
  fs::create_symlink(real / "program", folder_.Path() / "link");
  // The link is followed before the folder is taken: folder/link gives real/log.txt, not
  // folder/log.txt.
  EXPECT_EQ(LogFilePathFor((folder_.Path() / "link").string()), (real / "log.txt").string());
  EXPECT_EQ(LogFilePathFor((real / "program").string()), (real / "log.txt").string());
  EXPECT_EQ(LogFilePath(), (fs::canonical("/proc/self/exe").parent_path() / "log.txt").string());
  // A path that cannot be resolved gives the bare name, which is relative to the working
  // directory.
  EXPECT_EQ(LogFilePathFor((folder_.Path() / "gone").string()), "log.txt");
}

}  // namespace
}  // namespace lumetra::testing
