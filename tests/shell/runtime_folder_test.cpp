/*
 * Runs PrivateRuntimeFolder against the things that may already stand at the path it wants:
 * nothing, a folder, a file, a link or another user's folder. Each case prepares that path inside
 * a temporary folder, asks for the runtime folder, then checks both the returned path and the mode
 * on disk. A refusal is an empty string, so callers have to test for it before using the result.
 */
#include "shell/runtime_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lumetra {
namespace {

namespace fs = std::filesystem;

class RuntimeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "lumetra-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // mkdtemp fills in the X's within pattern itself, so the real name is known only after the
    // call.
    temp_ = pattern;
  }
  void TearDown() override { fs::remove_all(temp_); }

  fs::path temp_;
};

mode_t ModeOf(const fs::path& path) {
  struct stat found {};
  // lstat does not follow links, so a link would show its own mode. The mask keeps the setuid,
  // setgid and sticky bits, so 0700 also means none of those is set; a missing path gives 0, which
  // never matches.
  return lstat(path.c_str(), &found) == 0 ? found.st_mode & 07777 : 0;
}

TEST_F(RuntimeFolderTest, FolderIsOursWithModeSevenHundredOrNotGivenAtAll) {
  struct Case {
    const char* name;
    bool (*prepare)(const fs::path& folder);  // false: cannot be set up by this user
    bool given;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) { return true; }, true},
      {"ours, private", [](const fs::path& f) { return mkdir(f.c_str(), 0700) == 0; }, true},
      {"ours, open to others", [](const fs::path& f) { return mkdir(f.c_str(), 0755) == 0; }, true},
      {"a file", [](const fs::path& f) { return static_cast<bool>(std::ofstream(f) << "x"); }, false},
      {"a link to a folder",
       [](const fs::path& f) {
         // The target is private and ours, so the link alone must be the reason for refusal.
         const std::string real = f.string() + "-real";
         return mkdir(real.c_str(), 0700) == 0 && symlink(real.c_str(), f.c_str()) == 0;
       },
       false},
      {"another user's",
       [](const fs::path& f) {
         // Only root can hand a folder to someone else.
         return geteuid() == 0 && mkdir(f.c_str(), 0700) == 0 && chown(f.c_str(), 65534, -1) == 0;
       },
       false},
  };
  int user = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own name and so its own path: the third uses runtime-user3, made with
    // 0755 and expected back with 0700.
    const std::string name = "user" + std::to_string(++user);
    const fs::path folder = temp_ / ("runtime-" + name);
    if (!c.prepare(folder)) {
      // Only a user other than root may skip a case; as root a failed set-up is an error.
      ASSERT_NE(geteuid(), 0u) << "root sets up every case";
      continue;
    }
    // A trailing slash on the temp folder, as TMPDIR may have one.
    const std::string given = PrivateRuntimeFolder(temp_.string() + "/", name);
    if (c.given) {
      EXPECT_EQ(given, folder.string());
      EXPECT_EQ(ModeOf(folder), 0700u);
    } else {
      EXPECT_EQ(given, "");
    }
  }
}

}  // namespace
}  // namespace lumetra
