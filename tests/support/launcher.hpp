#pragma once
// How the end-to-end and desktop suites start, find and end the program under
// test: the Linux build natively, or, when LUMETRA_WINE_EXECUTABLE names it,
// the Windows build under Wine (with a display and a wineserver inside the
// test's network namespace). The tests are the same.

#include <iconv.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/build_paths.hpp"
#include "support/process.hpp"

namespace lumetra::testing {

class Launcher {
 public:
  /// The launcher the environment chose, for the whole run.
  static const Launcher& Current() {
    static const Launcher launcher = [] {
      const char* exe = std::getenv("LUMETRA_WINE_EXECUTABLE");
      return exe != nullptr && *exe != '\0' ? Launcher(exe, true) : Launcher(RelayExecutable(), false);
    }();
    return launcher;
  }

  bool UnderWine() const { return wine_; }
  const std::filesystem::path& Executable() const { return executable_; }

  /// Options that start the copy `program` in `folder`, its standard error
  /// into `output` there. The native program runs headless; Wine's needs the
  /// display for its windows and its tray icon.
  ProcessOptions Options(const std::filesystem::path& program, const std::filesystem::path& folder,
                         const char* output) const {
    ProcessOptions options = Command(program);
    options.working_folder = folder.string();
    options.stderr_path = (folder / output).string();
    if (!wine_) options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    return options;
  }

  /// The command line alone that starts the copy `program`.
  ProcessOptions Command(const std::filesystem::path& program) const {
    ProcessOptions options;
    if (wine_) {
      options.executable = "/usr/bin/wine";
      options.arguments = {program.string()};
    } else {
      options.executable = program.string();
    }
    return options;
  }

  /// Asks every running copy of `program` to end as its user would: SIGTERM,
  /// or under Wine a close message to its windows (taskkill without /f).
  void Stop(const std::filesystem::path& program, const std::vector<pid_t>& copies) const {
    if (!wine_) {
      for (pid_t copy : copies) kill(copy, SIGTERM);
      return;
    }
    ProcessOptions taskkill;
    taskkill.executable = "/usr/bin/wine";
    taskkill.arguments = {"taskkill", "/im", program.filename().string()};
    taskkill.stdout_path = "/dev/null";
    ChildProcess(taskkill).WaitForExit(std::chrono::seconds(60));
  }

  /// The running copies of `program`, also relaunched ones that are not our
  /// children and those whose file has been removed or replaced meanwhile.
  std::vector<pid_t> CopiesRunning(const std::filesystem::path& program) const {
    std::vector<pid_t> found;
    if (program.empty()) return found;
    const std::string path = std::filesystem::weakly_canonical(program).string();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (wine_ ? IsWineCopy(entry.path(), program) : IsNativeCopy(entry.path(), path))
        found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
  }

  /// `utf8` as the program writes it into log.txt: as it is on Linux; on
  /// Windows in the ANSI code page of the locale (LUMETRA_EXPECTED_ACP), "?"
  /// for what it lacks.
  std::string LogText(const std::string& utf8) const {
    const char* code_page = std::getenv("LUMETRA_EXPECTED_ACP");
    if (!wine_ || code_page == nullptr) return utf8;
    const std::string target = std::string("CP") + code_page;
    iconv_t convert = iconv_open(target.c_str(), "UTF-8");
    if (convert == reinterpret_cast<iconv_t>(-1)) return "no converter to " + target;
    std::string in = utf8, out(utf8.size(), '\0');  // a UTF-8 character is one byte or more
    char* from = in.data();
    char* to = out.data();
    size_t from_left = in.size(), to_left = out.size();
    while (iconv(convert, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1) && errno == EILSEQ) {
      // Windows writes the substitute character for what the code page lacks.
      *to++ = '?';
      --to_left;
      do {
        ++from;
        --from_left;
      } while (from_left > 0 && (static_cast<unsigned char>(*from) & 0xC0) == 0x80);
    }
    iconv_close(convert);
    out.resize(out.size() - to_left);
    return out;
  }

  /// Extra environment for a copy whose error box `ErrorBox` is to read.
  std::vector<std::pair<std::string, std::string>> ErrorBoxEnvironment() const {
    if (!wine_) return {};
    return {{"WINEDEBUG", "-all,+msgbox"}};  // Wine traces the text of each box it shows
  }

  /// Waits for the error box of `copy`, dismisses it, and returns it as
  /// "<title>: <text>\n" lines; `output` is the copy's standard error.
  std::string ErrorBox(ChildProcess& copy, const std::filesystem::path& output) const {
    if (!wine_) {
      copy.WaitForExit(std::chrono::seconds(60));
      return ReadFileText(output);  // the Linux program has no display: it writes the box there
    }
    // The box is a window: xdotool waits until it is in view (only then can it
    // take the focus) and presses Enter in it.
    ProcessOptions press;
    press.executable = "/usr/bin/xdotool";
    press.arguments = {"search", "--sync", "--onlyvisible", "--name", "^Application Error$", "windowfocus", "--sync", "%1",
                       "key", "Return"};
    press.stdout_path = "/dev/null";
    ChildProcess xdotool(press);
    if (copy.WaitForExit(std::chrono::seconds(60)) == std::nullopt) xdotool.Signal(SIGKILL);
    xdotool.WaitForExit(std::chrono::seconds(10));
    std::string boxes;
    const std::string trace = ReadFileText(output);
    const std::regex shown(R"(MSGBOX_OnInit L"([^"]*)\")");
    for (std::sregex_iterator it(trace.begin(), trace.end(), shown), end; it != end; ++it)
      boxes += "Application Error: " + (*it)[1].str() + "\n";
    return boxes;
  }

 private:
  Launcher(std::filesystem::path executable, bool wine) : executable_(std::move(executable)), wine_(wine) {}

  static bool IsNativeCopy(const std::filesystem::path& proc, const std::string& path) {
    std::error_code unreadable;  // gone meanwhile, a zombie, or not ours to read
    const std::string image = std::filesystem::read_symlink(proc / "exe", unreadable).string();
    return !unreadable && (image == path || image == path + " (deleted)");
  }

  // Every Wine process runs Wine's loader, named by /proc/*/exe; its command
  // line is the Windows program's, as given or as a Windows path after a
  // relaunch. The working folder, which a relaunch inherits, tells our copies
  // from those of other test runs.
  static bool IsWineCopy(const std::filesystem::path& proc, const std::filesystem::path& program) {
    std::error_code unreadable;
    const auto folder = std::filesystem::read_symlink(proc / "cwd", unreadable);
    if (unreadable || folder != std::filesystem::weakly_canonical(program.parent_path())) return false;
    const std::string command = ReadFileText(proc / "cmdline");
    const std::string first = command.substr(0, command.find('\0'));
    const std::string name = program.filename().string();
    const size_t slash = first.find_last_of("/\\");
    return (slash == std::string::npos ? first : first.substr(slash + 1)) == name;
  }

  std::filesystem::path executable_;
  bool wine_;
};

}  // namespace lumetra::testing
