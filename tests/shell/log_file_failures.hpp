#pragma once
// Places where start-up cannot make log.txt, each with the message it then
// gives: the same table for the step itself and for the window around it.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lumetra::testing {

struct LogFileFailure {
  const char* what;
  std::string path;
  const char* message;
};

/// The cases, set up inside `folder` (a file to stand where a folder should).
/// The one without write access needs sysfs, which refuses new files even to
/// root; it is left out where there is none.
inline std::vector<LogFileFailure> LogFileFailures(const std::filesystem::path& folder) {
  std::ofstream(folder / "file") << "not a folder";
  std::vector<LogFileFailure> cases = {
      {"folder missing", (folder / "absent" / "log.txt").string(), "No such file or directory"},
      {"parent is a file", (folder / "file" / "log.txt").string(), "Not a directory"},
  };
  if (std::filesystem::is_directory("/sys/kernel"))
    cases.push_back({"no write access", "/sys/log.txt", "File access denied"});
  return cases;
}

}  // namespace lumetra::testing
