// A failed download on the real program: one entry in log.txt, the old copy
// ends with exit code 0, and a fresh copy serves on 127.0.0.1:800.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/relay_fixture.hpp"
#include "support/fake_upstream.hpp"

namespace lumetra::testing {
namespace {

using namespace std::chrono_literals;

// One socket as a /proc/.../net/tcp table lists it.
struct PortEntry {
  std::string local;   // address:port in hex
  std::string state;   // in hex: "0A" listening, "06" TIME_WAIT, ...
  std::string inode;
  std::string remote;  // address:port in hex
};

std::vector<PortEntry> TcpEntries(const std::string& net_tcp) {
  std::vector<PortEntry> entries;
  std::istringstream tcp(ReadFileText(net_tcp));
  std::string line;
  std::getline(tcp, line);  // the column titles
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
    if (!inode.empty()) entries.push_back({local, state, inode, remote});
  }
  return entries;
}

// The sockets on port 800 (local side).
std::vector<PortEntry> RelayPortEntries(const std::string& net_tcp) {
  std::vector<PortEntry> entries;
  for (PortEntry& entry : TcpEntries(net_tcp)) {
    if (entry.local.ends_with(":0320")) entries.push_back(std::move(entry));
  }
  return entries;
}

class RestartTest : public RestartingRelayFixture {
 protected:
  void SetUp() override { BecomeSubreaper(); }

  /// Starts the relay, runs `before_poll` (when given), makes its first
  /// download fail and returns the log.
  std::string FailOnce(const std::string& target, const std::function<void()>& before_poll = {},
                       const std::function<void(ProcessOptions&)>& adjust_start = {}) {
    StartRelay(adjust_start);
    if (before_poll) before_poll();
    const pid_t first = relay_->Pid();
    EXPECT_EQ(ReplyBody(GetRaw(target)), "wait");
    EXPECT_EQ(relay_->WaitForExit(30s), std::optional<int>(0));
    const auto fresh = WaitForFreshCopy(first);
    EXPECT_TRUE(fresh.has_value()) << ReadFileText(folder_.Path() / "stderr.txt");
    // A poll without a query: it shows the fresh copy serves, and queues no
    // download that would fail again.
    if (fresh) {
      EXPECT_EQ(GetRaw("/d"), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    }
    return LogText();
  }

  /// Waits until start-up has made log.txt (the program serves before it has)
  /// and returns its path.
  std::filesystem::path WaitForLogFile() const {
    const auto path = folder_.Path() / "log.txt";
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(10ms);
    }
    return path;
  }

  /// What a copy could have been handed by the copy before it: its TCP
  /// sockets (a listener, the upstream's kept connection) and what it holds
  /// open in the test's folder (log.txt), once two readings agree. Not the
  /// connections it accepted on port 800 (our polls and port probes, which
  /// linger a moment after their reply), nor what its window system opens
  /// (Wine's connections above all, which come a moment after the copy first
  /// serves, since it serves before it makes its window).
  size_t InheritableDescriptors(pid_t process) const {
    const std::string proc = "/proc/" + std::to_string(process);
    const std::string folder = folder_.Path().string() + "/";
    auto count = [&proc, &folder] {
      std::set<std::string> sockets;  // "socket:[inode]" of each TCP socket but those accepted on port 800
      for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        for (const PortEntry& entry : TcpEntries(proc + table)) {
          if (!(entry.local.ends_with(":0320") && entry.state != "0A")) sockets.insert("socket:[" + entry.inode + "]");
        }
      }
      size_t held = 0;
      std::error_code gone;
      for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", gone)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
        if (sockets.contains(target) || target.starts_with(folder)) ++held;
      }
      return held;
    };
    size_t last = count();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(50ms);  // a new copy may still be opening what it needs
      const size_t now = count();
      if (now == last) return now;
      last = now;
    }
    return last;
  }
};

// The same restarts, in the cases the Windows run leaves out (a suite name
// ending in LinuxTest, tests/CMakeLists.txt): log.txt's owner-only mode and a
// lock taken with flock, a log entry that cannot be written, a start without
// XDG_RUNTIME_DIR.
using RestartLinuxTest = RestartTest;

std::string EntryEnd(const std::string& log) {
  const size_t marker = log.find(LogMarker());
  return marker == std::string::npos ? log : log.substr(marker);
}

TEST_F(RestartTest, FailureStatusIsLoggedAndAFreshCopyServes) {
  FakeUpstream upstream(80);
  upstream.SetResponder([](const SeenRequest&) {
    return UpstreamAction::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!");
  });
  const std::string log = FailOnce("/d?k1#x=1");
  EXPECT_EQ(EntryEnd(log), LogMarker() + "HTTP/1.1 404 Not Found\r\n");
  EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one entry of one line: " << log;
}

// A hostile upstream's 60 KB status line full of escape codes and NUL bytes:
// one entry, cut to 1,024 characters with "...", no control character in it.
TEST_F(RestartTest, HostileStatusLineIsLoggedBoundedAndWithoutControlCharacters) {
  FakeUpstream upstream(80);
  std::string status = "HTTP/1.1 404 ";
  while (status.size() < 60'000) status += std::string("\x1b[2J\x1b[31mgone\0", 14);
  upstream.SetResponder([&status](const SeenRequest&) {
    return UpstreamAction::Reply(status + "\r\nContent-Length: 0\r\n\r\n");
  });
  const std::string entry = EntryEnd(FailOnce("/d?k1#x=1"));
  ASSERT_EQ(LogEntries(), 1u);
  const std::string message = entry.substr(LogMarker().size());
  EXPECT_EQ(message.size(), 1024u + 3 + 2) << "1,024 characters, the dots and CR LF: " << message.substr(0, 80);
  // NUL bytes too: the message is not cut at the first one.
  EXPECT_TRUE(message.starts_with("HTTP/1.1 404 ?[2J?[31mgone?")) << message.substr(0, 40);
  EXPECT_TRUE(message.ends_with("...\r\n"));
  const std::string text = message.substr(0, message.size() - 2);
  EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }), 0);
}

// Each kind of character a terminal or an editor acts on, from the
// upstream's status line: C1 controls (U+009B the 8-bit CSI, U+0085) and a
// stray 0x9B byte, the line and paragraph separators, bidirectional controls.
TEST_F(RestartTest, StatusLineControlsOfEveryKindAreLoggedAsQuestionMarks) {
  FakeUpstream upstream(80);
  upstream.SetResponder([](const SeenRequest&) {
    return UpstreamAction::Reply("HTTP/1.1 404 a\u009B" "2J b\u0085 c\u2028\u2029 d\u202E\u2066 e\x9B" "f\r\n"
                                 "Content-Length: 0\r\n\r\n");
  });
  EXPECT_EQ(EntryEnd(FailOnce("/d?k1#x=1")), LogMarker() + "HTTP/1.1 404 a?2J b? c?? d?? e?f\r\n");
}

// Anyone who can read log.txt could lock it; the program makes it for its
// owner alone, and a lock someone holds for good delays the entry a moment
// but does not cost it.
TEST_F(RestartLinuxTest, LogHeldLockedStillGetsTheEntry) {
  int holder = -1;
  const std::string log = FailOnce("/d?k1#x=1", [this, &holder] {
    const auto path = WaitForLogFile();
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
  });
  if (holder >= 0) close(holder);
  EXPECT_EQ(LogEntries(), 1u) << log;
  EXPECT_EQ(EntryEnd(log), LogMarker() + "Socket Error # 10061\r\nConnection refused.\r\n");
}

// An entry that cannot be written (log.txt made a folder after start; a
// read-only file or a full disk alike) is not lost without a word: one line
// on stderr names log.txt and the reason, and the restart goes on as always.
TEST_F(RestartLinuxTest, EntryThatCannotBeWrittenIsSaidOnStderrAndTheRestartGoesOn) {
  std::filesystem::path log;
  FailOnce("/d?k1#x=1", [this, &log] {
    log = WaitForLogFile();
    std::filesystem::remove(log);
    std::filesystem::create_directory(log);
  });
  ASSERT_TRUE(std::filesystem::is_directory(log));
  const std::string said = ReadFileText(folder_.Path() / "stderr.txt");
  const std::string line_start = "Quorvex Lumetra: an error log entry could not be written to ";
  if (Launcher::Current().UnderWine()) {
    // The program's own path in Windows' form, and Windows' words for the reason.
    EXPECT_NE(said.find(line_start), std::string::npos) << said;
    EXPECT_NE(said.find("log.txt: "), std::string::npos) << said;
  } else {
    EXPECT_NE(said.find(line_start + log.string() + ": Is a directory\n"), std::string::npos) << said;
  }
}

// The file size limit (ulimit -f) of the test for as long as it lives; what
// the test starts meanwhile inherits it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &before_), 0);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
};

// A log.txt that has reached the file size limit makes the entry's write fail
// with a signal (SIGXFSZ) that would end the program on the spot, before it
// starts its fresh copy. The write fails instead, the line on stderr says so,
// and the fresh copy (under the same limit) serves.
TEST_F(RestartLinuxTest, LogAtTheFileSizeLimitCostsTheEntryButNotTheRestart) {
  constexpr size_t kLimit = 4096;
  const std::string earlier(kLimit, 'x');
  { std::ofstream(folder_.Path() / "log.txt", std::ios::binary) << earlier; }
  std::optional<FileSizeLimit> limit;
  FailOnce("/d?k1#x=1", [&limit] { limit.reset(); },
           [&limit](ProcessOptions&) { limit.emplace(rlim_t{kLimit}); });
  EXPECT_EQ(LogText(), earlier);
  const std::string said = ReadFileText(folder_.Path() / "stderr.txt");
  EXPECT_NE(said.find("an error log entry could not be written to " + (folder_.Path() / "log.txt").string() +
                      ": File too large\n"),
            std::string::npos)
      << said;
}

TEST_F(RestartTest, RefusedConnectionIsLoggedAsTwoLines) {
  ASSERT_TRUE(PortRefuses("127.0.0.1", 80));
  EXPECT_EQ(EntryEnd(FailOnce("/d?k1#x=1")),
            LogMarker() + "Socket Error # 10061\r\nConnection refused.\r\n");
}

// Connections on port 800 in TIME_WAIT, by their remote ends: the relay
// closes every poll's connection first, so they stay on its side of the port
// for a minute. The kernel hands the table out bucket by bucket over several
// reads, and a connection that closes meanwhile (the fresh copy's last
// start-up probe) can shift a row past the reader (once, under load, 49 of
// 50 were seen just after the fresh copy started). The union of a few reads
// is what the port holds.
std::set<std::string> PortConnectionsInTimeWait() {
  std::set<std::string> remotes;
  for (int read = 0; read < 3; ++read) {
    for (const PortEntry& e : RelayPortEntries("/proc/net/tcp")) {
      if (e.state == "06") remotes.insert(e.remote);
    }
  }
  return remotes;
}

std::string Gone(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::string gone;
  for (const auto& r : before) {
    if (!after.contains(r)) gone += r + " ";
  }
  return gone;
}

// On Linux this guards the listener's SO_REUSEADDR. Under Wine it shows only
// that the restart works: Wine's sockets bind past TIME_WAIT whatever the
// program asks, so what Windows does here is a step of docs/windows-checks.md.
TEST_F(RestartTest, FreshCopyBindsWhileThePollsOfTheOldOneWaitInTimeWait) {
  FakeUpstream upstream(80);
  std::atomic<bool> hold_reply{true};
  upstream.SetResponder([&hold_reply](const SeenRequest&) {
    UpstreamAction reply =
        UpstreamAction::Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!");
    reply.trickle_while = [&hold_reply] { return hold_reply.load(); };
    return reply;
  });
  StartRelay();
  const pid_t first = relay_->Pid();
  EXPECT_EQ(ReplyBody(GetRaw("/d?k1#x=1")), "wait");
  ASSERT_TRUE(upstream.WaitForRequests(1));
  // Polls as indicators send them while the download runs, each closed by
  // the relay just before the download fails.
  for (int poll = 0; poll < 50; ++poll) EXPECT_EQ(ReplyBody(GetRaw("/d?k1#x=1")), "wait");
  const auto waiting = PortConnectionsInTimeWait();
  ASSERT_GE(waiting.size(), 50u);
  hold_reply = false;

  EXPECT_EQ(relay_->WaitForExit(30s), std::optional<int>(0));
  const auto fresh = WaitForFreshCopy(first);
  ASSERT_TRUE(fresh.has_value()) << ReadFileText(folder_.Path() / "stderr.txt");
  const auto still = PortConnectionsInTimeWait();
  EXPECT_GE(still.size(), 50u) << "the fresh copy bound once they had gone: nothing shown; gone: "
                               << Gone(waiting, still) << "of " << waiting.size();
  EXPECT_EQ(GetRaw("/d"), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(LogEntries(), 1u);
}

TEST_F(RestartTest, TwentyFailuresLeaveOneCopyTwentyEntriesAndNoLeakedDescriptors) {
  StartRelay();
  pid_t copy = relay_->Pid();
  size_t second_copy_descriptors = 0;
  for (int failure = 1; failure <= 20; ++failure) {
    SCOPED_TRACE(failure);
    GetRaw("/d?k" + std::to_string(failure) + "#x");  // nothing on port 80: refused
    const auto fresh = WaitForFreshCopy(copy);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(failure == 1 ? relay_->WaitForExit(30s) : Reap(copy), std::optional<int>(0));
    copy = *fresh;
    if (failure == 1) second_copy_descriptors = InheritableDescriptors(copy);
  }
  EXPECT_EQ(CopiesRunning().size(), 1u);
  EXPECT_EQ(InheritableDescriptors(copy), second_copy_descriptors);
  EXPECT_EQ(LogEntries(), 20u);
}

TEST_F(RestartLinuxTest, HeadlessStartAndRestartWithoutRuntimeFolderLeaveStderrEmpty) {
  // As root on a console: no desktop session, so no XDG_RUNTIME_DIR. The
  // folder the program then makes for Qt lands in our temporary folder.
  StartRelay([this](ProcessOptions& options) {
    options.unset_environment.push_back("XDG_RUNTIME_DIR");
    options.set_environment.emplace_back("TMPDIR", folder_.Path().string());
  });
  const pid_t first = relay_->Pid();
  EXPECT_EQ(ReplyBody(GetRaw("/d?k1#x=1")), "wait");  // nothing on port 80: refused
  EXPECT_EQ(relay_->WaitForExit(30s), std::optional<int>(0));
  const auto fresh = WaitForFreshCopy(first);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(GetRaw("/d"), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
  // Once the fresh copy has ended, all it will ever write is there.
  kill(*fresh, SIGTERM);
  EXPECT_EQ(Reap(*fresh), std::optional<int>(0));
  EXPECT_EQ(ReadFileText(folder_.Path() / "stderr.txt"), "");
}

// What becomes of the program file between the start and the failure, and
// what the fresh copy must then be.
struct FileFate {
  const char* name;
  void (*change)(const std::filesystem::path& program);
  bool launched_by_path;  // else from the running image, the old file being gone
};

void PrintTo(const FileFate& fate, std::ostream* out) { *out << fate.name; }

void LeaveInPlace(const std::filesystem::path&) {}

void Remove(const std::filesystem::path& program) { std::filesystem::remove(program); }

// Another program takes the name, as a rebuild or an update would do it.
void Replace(const std::filesystem::path& program) {
  const std::filesystem::path other = program.parent_path() / "other-program";
  { std::ofstream(other) << "#!/bin/sh\nexit 0\n"; }
  std::filesystem::permissions(other, std::filesystem::perms::owner_all);
  std::filesystem::rename(other, program);
}

class RestartFileLinuxTest : public RestartTest, public ::testing::WithParamInterface<FileFate> {};

TEST_P(RestartFileLinuxTest, FreshCopyIsTheProgramFileByNameWhileItLastsElseTheRunningImage) {
  StartRelay();
  const pid_t first = relay_->Pid();
  GetParam().change(program_);
  EXPECT_EQ(ReplyBody(GetRaw("/d?k1#x=1")), "wait");  // nothing on port 80: refused
  EXPECT_EQ(relay_->WaitForExit(30s), std::optional<int>(0));
  const auto fresh = WaitForFreshCopy(first);
  ASSERT_TRUE(fresh.has_value()) << ReadFileText(folder_.Path() / "stderr.txt");
  EXPECT_EQ(GetRaw("/d"), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");

  const std::string proc = "/proc/" + std::to_string(*fresh);
  std::error_code unreadable;
  const std::string image = std::filesystem::read_symlink(proc + "/exe", unreadable).string();
  const std::string path = std::filesystem::weakly_canonical(program_).string();
  if (GetParam().launched_by_path) {
    // pgrep, pkill, top and ss find a copy by this name; the kernel keeps 15 characters.
    EXPECT_EQ(ReadFileText(proc + "/comm"), program_.filename().string().substr(0, 15) + "\n");
    EXPECT_EQ(image, path);
  } else {
    EXPECT_EQ(image, path + " (deleted)");
  }
  EXPECT_EQ(EntryEnd(LogText()), LogMarker() + "Socket Error # 10061\r\nConnection refused.\r\n");
}

INSTANTIATE_TEST_SUITE_P(ProgramFile, RestartFileLinuxTest,
                         ::testing::Values(FileFate{"InPlace", LeaveInPlace, true},
                                           FileFate{"Removed", Remove, false},
                                           FileFate{"Replaced", Replace, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumetra::testing
