#include "shell/restart.hpp"
#include "shell_common/texts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace lumetra {
namespace {

void WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

struct Outcome {
  std::string output;  // what the steps and the launched program wrote, in order
  int status = -1;     // the restarting process's wait status
  std::string pipe;    // the output pipe as /proc shows it, "pipe:[inode]"
};

// A private temporary folder that restarts run in, removed with the fixture.
class RestartProgramWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "lumetra-restart-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = std::filesystem::canonical(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string MakeFile(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  // Runs RestartProgram in a forked child, in our folder and with
  // LUMETRA_RESTART_PROBE set, its standard output a pipe that both steps and
  // the launched program write to. The pipe's own descriptors stay open in
  // the child without close-on-exec: the fresh copy must not get them.
  // Returns once the child and everything it launched have let go of the pipe.
  Outcome RestartInChild(const std::string& executable) {
    Outcome outcome;
    int out[2];
    if (pipe(out) != 0) {
      ADD_FAILURE() << "pipe";
      return outcome;
    }
    struct stat pipe_stat {};
    fstat(out[0], &pipe_stat);
    outcome.pipe = "pipe:[" + std::to_string(pipe_stat.st_ino) + "]";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (dup2(out[1], STDOUT_FILENO) < 0 || chdir(folder_.c_str()) != 0 ||
          setenv("LUMETRA_RESTART_PROBE", probe_.c_str(), 1) != 0) {
        std::_Exit(99);
      }
      RestartSteps steps;
      steps.executable = executable;
      steps.report_failure = [](const std::string& text) { WriteAll(STDOUT_FILENO, "report:" + text + "\n"); };
      RestartProgram(steps);
    }
    close(out[1]);
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) != 0;) {
      if (n < 0) break;
      outcome.output.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    EXPECT_EQ(waitpid(child, &outcome.status, 0), child);
    return outcome;
  }

  std::filesystem::path folder_;
  const std::string probe_ = "probe-" + std::to_string(getpid());
};

bool ExitedWithZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

TEST_F(RestartProgramWireTest, ProgramThatCannotBeLaunchedIsReportedAndTheProcessStillEnds) {
  struct Case {
    const char* name;
    std::string executable;
  };
  const std::string script = "#!/bin/sh\necho launched\n";
  const Case cases[] = {
      {"missing", (folder_ / "missing").string()},
      // No x bit at all: execve refuses it even to root.
      {"not executable", MakeFile("plain", script, 0644)},
      {"not a program", MakeFile("text", "this is not a program\n", 0755)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RestartInChild(c.executable);
    EXPECT_EQ(outcome.output, std::string("report:") + texts::kRestartFailedText + "\n");
    EXPECT_TRUE(ExitedWithZero(outcome.status)) << "wait status " << outcome.status;
  }
}

// The descriptors the launched program has open, from `ls -l /proc/self/fd`.
std::map<int, std::string> OpenDescriptors(const std::string& listing) {
  std::map<int, std::string> fds;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const size_t number = line.rfind(' ', arrow - 1) + 1;
    fds[std::stoi(line.substr(number, arrow - number))] = line.substr(arrow + 4);
  }
  return fds;
}

TEST_F(RestartProgramWireTest, FreshCopyStartsInOurFolderWithOurEnvironmentAndNoneOfOurDescriptors) {
  const std::string executable = MakeFile("fresh-copy",
                                          "#!/bin/sh\n"
                                          "echo \"args=$# argv0=$0\"\n"
                                          "echo \"cwd=$(pwd -P)\"\n"
                                          "echo \"probe=$LUMETRA_RESTART_PROBE\"\n"
                                          "ls -l /proc/self/fd\n",
                                          0755);
  const Outcome outcome = RestartInChild(executable);
  EXPECT_TRUE(ExitedWithZero(outcome.status)) << "wait status " << outcome.status;

  const std::string expected = "args=0 argv0=" + executable + "\ncwd=" + folder_.string() +
                               "\nprobe=" + probe_ + "\n";
  ASSERT_EQ(outcome.output.substr(0, expected.size()), expected) << outcome.output;
  EXPECT_EQ(outcome.output.find("report:"), std::string::npos);

  // 0, 1 and 2 as they were, and beyond them only the folder ls is reading.
  const std::map<int, std::string> fds = OpenDescriptors(outcome.output.substr(expected.size()));
  ASSERT_TRUE(fds.count(0) && fds.count(1) && fds.count(2)) << outcome.output;
  EXPECT_EQ(fds.at(1), outcome.pipe);
  int others = 0;
  for (const auto& [fd, target] : fds) {
    if (fd <= 2) continue;
    ++others;
    EXPECT_TRUE(target.starts_with("/proc/") && target.ends_with("/fd")) << fd << " -> " << target;
  }
  EXPECT_LE(others, 1) << outcome.output;
}

TEST_F(RestartProgramWireTest, ProgramFileIsLaunchedByItsPathOnlyWhileItIsTheRunningProgram) {
  const std::string running = MakeFile("running", "the running program\n", 0755);
  const std::string other = MakeFile("other", "another program\n", 0755);
  const std::string hard_link = (folder_ / "same-file").string();
  ASSERT_EQ(link(running.c_str(), hard_link.c_str()), 0);
  struct Case {
    const char* name;
    std::string own_path;
    std::string launched;
  };
  const Case cases[] = {
      {"the running program's file", running, running},
      {"another name of that file", hard_link, hard_link},
      {"removed since", (folder_ / "removed").string(), running},
      {"another program by now", other, running},
      {"unreadable", "", running},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseExecutable(c.own_path, running), c.launched);
  }
}

}  // namespace
}  // namespace lumetra
