// The error log entry's text, and how it is appended, against a log.txt that
// answers each call as its script says.

#include "shell_common/error_log_entry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra {
namespace {

// The entry is the date, a space and the time, the marker, the message and a CRLF. Nothing
// separates the time from the marker, and the CRLF comes even after an empty message or one that
// has a line break of its own.
TEST(ErrorLogEntryTest, IsDateTimeUnlessMidnightMarkerMessageAndLineEnd) {
  const struct {
    const char* name;
    // Carries the date and time as ready text and then the hour, minute and second as numbers. The
    // numbers decide on midnight: only 0, 0, 0 drops the time, while "12:00:01 AM" with 0, 0, 1
    // keeps it. The texts go into the entry unchanged, whatever the locale's format.
    EntryStamp when;
    std::string message;
    std::string entry;
  } cases[] = {
      {"morning", {"03.03.2024", "09:05:07", 9, 5, 7}, "HTTP/1.1 404 Not Found",
       "03.03.2024 09:05:07Код ошибки-HTTP/1.1 404 Not Found\r\n"},
      {"midnight gives the date alone", {"03.03.2024", "00:00:00", 0, 0, 0}, "HTTP/1.1 500 Internal Server Error",
       "03.03.2024Код ошибки-HTTP/1.1 500 Internal Server Error\r\n"},
      {"a second after midnight", {"03.03.2024", "12:00:01 AM", 0, 0, 1}, "x", "03.03.2024 12:00:01 AMКод ошибки-x\r\n"},
      {"a minute after midnight", {"03.03.2024", "00:01:00", 0, 1, 0}, "x", "03.03.2024 00:01:00Код ошибки-x\r\n"},
      {"an hour after midnight", {"03.03.2024", "01:00:00", 1, 0, 0}, "x", "03.03.2024 01:00:00Код ошибки-x\r\n"},
      {"the locale's own words", {"2024년 03월 03일", "09시 05분 07초", 9, 5, 7}, "x",
       "2024년 03월 03일 09시 05분 07초Код ошибки-x\r\n"},
      {"an empty message ends with the marker", {"03/03/24", "12:00:00", 12, 0, 0}, "",
       "03/03/24 12:00:00Код ошибки-\r\n"},
      {"a socket failure keeps its two lines", {"03/03/24", "23:59:59", 23, 59, 59},
       "Socket Error # 10061\r\nConnection refused.",
       "03/03/24 23:59:59Код ошибки-Socket Error # 10061\r\nConnection refused.\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatErrorLogEntry(c.when, c.message), c.entry) << c.name;
  }
}

// Stands for "as many bytes as were handed over", since a script is written before the length of
// the encoded entry is known. Append swaps it for the real size.
constexpr std::size_t kWholeEntry = std::string::npos;

struct ScriptedWrite {
  FileStep step;
  std::size_t written = kWholeEntry;
};

// What each call on log.txt comes to, in turn.
struct LogFileScript {
  // Used up one answer per call; a call beyond the last one fails the test, so the list also
  // limits how often the file may be tried.
  std::vector<FileStep> take_alone;
  // A single answer, given to every call, unlike the two lists that are used up in turn.
  FileStep beside_holder = FileStep::kFailed;
  bool clock_known = true;
  std::vector<ScriptedWrite> appends;
};

// log.txt and the platform's words, as a script has them; notes each call.
// A call the script has no answer for fails the case.
class ScriptedLogFile final : public ErrorLogFile, public EntryWording {
 public:
  explicit ScriptedLogFile(LogFileScript script) : script_(std::move(script)) {}

  // The call is noted before its answer is looked up, so that Unscripted and FailureReason can
  // name it.
  FileStep TakeAlone() override {
    calls.push_back("take alone");
    if (take_alone_ == script_.take_alone.size()) return Unscripted();
    return script_.take_alone[take_alone_++];
  }
  FileStep TakeBesideHolder() override {
    calls.push_back("take beside holder");
    return script_.beside_holder;
  }
  // Keeps a copy of the bytes for each attempt, retries included, so the test can check that a
  // second attempt sends the same entry again. The count reported comes from the script and may
  // fall short of what was passed.
  FileWrite Append(std::string_view bytes) override {
    calls.push_back("append");
    appended.emplace_back(bytes);
    if (appends_ == script_.appends.size()) return {Unscripted(), 0};
    const ScriptedWrite& write = script_.appends[appends_++];
    return {write.step, write.written == kWholeEntry ? bytes.size() : write.written};
  }
  // The count is part of the note, so the expected call list also checks how many bytes are asked
  // to be taken back.
  void TakeBack(std::size_t written) override { calls.push_back("take back " + std::to_string(written)); }
  // Names the latest noted call, which lets a case tell which step the reported reason came from.
  // It needs at least one noted call, because back() on an empty vector is undefined. StampNow and
  // Encode add no notes and so never show up here.
  std::string FailureReason() const override { return "refused at " + calls.back(); }

  std::optional<EntryStamp> StampNow() const override {
    if (!script_.clock_known) return std::nullopt;
    return EntryStamp{"03.03.2024", "09:05:07", 9, 5, 7};
  }
  // Brackets stand for the file's character set: what is written is what
  // the platform made of the entry, and its length counts those bytes.
  std::string Encode(std::string_view entry) const override { return "[" + std::string(entry) + "]"; }

  std::vector<std::string> calls;
  std::vector<std::string> appended;

 private:
  // Answers kFailed rather than kHeld: a held answer would invite another try, and with a deadline
  // that never comes the test could loop for good.
  FileStep Unscripted() {
    ADD_FAILURE() << "not in the script: " << calls.back();
    return FileStep::kFailed;
  }

  const LogFileScript script_;
  std::size_t take_alone_ = 0;
  std::size_t appends_ = 0;
};

// Each case checks the outcome, the reason and the exact sequence of calls. A held file is tried
// again until the deadline, and then taken beside its holder; a refusal ends the attempt at once.
// Even with the deadline already past, the file is tried alone once first.
TEST(ErrorLogEntryTest, AppendWaitsForAHolderOnceThenWritesOrSaysWhyNot) {
  // The brackets come from Encode, so a match shows that the encoded form was written and not the
  // plain entry.
  const std::string entry = "[03.03.2024 09:05:07Код ошибки-HTTP/1.1 404 Not Found\r\n]";
  // Counts bytes, brackets included, and not characters: the Cyrillic marker takes more than one
  // byte a letter in UTF-8. The short-write reasons quote this total.
  const std::string whole = std::to_string(entry.size());
  using Steps = std::vector<std::string>;
  // The wait is over before it starts, or lasts longer than any script:
  // either way the outcome does not depend on how fast the test runs.
  const struct {
    const char* name;
    LogFileScript script;
    bool wait_over;
    bool written;
    std::string reason;
    Steps calls;
  } cases[] = {
      {"free at once",
       {{FileStep::kDone}, FileStep::kFailed, true, {{FileStep::kDone}}},
       false,
       true,
       "",
       {"take alone", "append"}},
      {"held, then let go",
       {{FileStep::kHeld, FileStep::kHeld, FileStep::kDone}, FileStep::kFailed, true, {{FileStep::kDone}}},
       false,
       true,
       "",
       {"take alone", "take alone", "take alone", "append"}},
      {"held past the wait: written beside the holder",
       {{FileStep::kHeld}, FileStep::kDone, true, {{FileStep::kDone}}},
       true,
       true,
       "",
       {"take alone", "take beside holder", "append"}},
      {"held past the wait by one who lets no one beside",
       {{FileStep::kHeld}, FileStep::kFailed, true, {}},
       true,
       false,
       "refused at take beside holder",
       {"take alone", "take beside holder"}},
      {"refused at once is not waited for",
       {{FileStep::kFailed}, FileStep::kDone, true, {}},
       false,
       false,
       "refused at take alone",
       {"take alone"}},
      {"the local time unknown", {{FileStep::kDone}, FileStep::kFailed, false, {}}, false, false,
       "the local time is unknown", {"take alone"}},
      {"a write held, then let go",
       {{FileStep::kDone}, FileStep::kFailed, true, {{FileStep::kHeld}, {FileStep::kDone}}},
       false,
       true,
       "",
       {"take alone", "append", "append"}},
      // The take used up the wait: the write is not waited for afresh.
      {"one wait for the take and the write",
       {{FileStep::kHeld}, FileStep::kDone, true, {{FileStep::kHeld}}},
       true,
       false,
       "refused at append",
       {"take alone", "take beside holder", "append"}},
      {"a failed write", {{FileStep::kDone}, FileStep::kFailed, true, {{FileStep::kFailed}}}, false, false,
       "refused at append", {"take alone", "append"}},
      {"a short write is taken back",
       {{FileStep::kDone}, FileStep::kFailed, true, {{FileStep::kDone, 20}}},
       false,
       false,
       "20 of " + whole + " bytes written",
       {"take alone", "append", "take back 20"}},
      {"nothing written at all", {{FileStep::kDone}, FileStep::kFailed, true, {{FileStep::kDone, 0}}}, false, false,
       "0 of " + whole + " bytes written", {"take alone", "append", "take back 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One object plays both the file and the wording, so it is passed twice to the call below. A
    // new one for each case starts with empty notes and its script unread.
    ScriptedLogFile file(c.script);
    const auto deadline = c.wait_over ? std::chrono::steady_clock::time_point::min()
                                      : std::chrono::steady_clock::time_point::max();
    const LogEntryOutcome outcome = AppendErrorLogEntry(file, file, "HTTP/1.1 404 Not Found", deadline);
    EXPECT_EQ(outcome.written, c.written);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(file.calls, c.calls);
    // Passes without a check when nothing was appended; the call list above is what shows whether
    // a write was due.
    for (const std::string& bytes : file.appended) EXPECT_EQ(bytes, entry) << "the whole entry in every write";
  }
}

}  // namespace
}  // namespace lumetra
