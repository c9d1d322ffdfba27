#include "shell/runtime_folder.hpp"

#include "shell/environment_value.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace lumetra {

namespace {

constexpr mode_t kPrivate = S_IRWXU;

std::string EffectiveUserName() {
  const uid_t uid = geteuid();
  if (const passwd* entry = getpwuid(uid); entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  return std::to_string(uid);
}

}  // namespace

std::string PrivateRuntimeFolder(const std::string& temp_folder, const std::string& user) {
  const std::string folder =
      (std::filesystem::path(temp_folder) / ("runtime-" + user)).lexically_normal().string();
  // Create first and look after: a look first would race whoever creates it meanwhile.
  if (mkdir(folder.c_str(), kPrivate) == 0) {
    // The umask may have taken bits away; the owner needs all three.
    return chmod(folder.c_str(), kPrivate) == 0 ? folder : std::string();
  }
  if (errno != EEXIST) return {};
  struct stat found {};
  if (lstat(folder.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != geteuid())
    return {};
  if ((found.st_mode & 07777) != kPrivate && chmod(folder.c_str(), kPrivate) != 0) return {};
  return folder;
}

void ProvideRuntimeFolder() {
  if (!EnvironmentValue("XDG_RUNTIME_DIR").empty()) return;
  std::string temp_folder = EnvironmentValue("TMPDIR");
  if (temp_folder.empty()) temp_folder = "/tmp";
  const std::string folder = PrivateRuntimeFolder(temp_folder, EffectiveUserName());
  if (!folder.empty()) ::setenv("XDG_RUNTIME_DIR", folder.c_str(), /*overwrite=*/1);
}

}  // namespace lumetra
