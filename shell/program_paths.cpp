#include "shell/program_paths.hpp"

#include <filesystem>
#include <system_error>

namespace lumetra {

std::string LogFilePathFor(const std::string& executable) {
  namespace fs = std::filesystem;
  std::error_code error;
  // canonical follows /proc/self/exe and any link in the way: the log belongs
  // beside the file that runs, not beside a link to it.
  fs::path program = fs::canonical(executable, error);
  if (error) {
    // A program file replaced while running reads back as "<path> (deleted)":
    // its folder is still the right one.
    program = fs::read_symlink(executable, error);
    if (error || !program.has_parent_path()) return "log.txt";
  }
  return (program.parent_path() / "log.txt").string();
}

std::string LogFilePath() { return LogFilePathFor("/proc/self/exe"); }

}  // namespace lumetra
